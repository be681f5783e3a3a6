#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks it with lintian: any
# error or warning fails. Info tags are printed for a reader but do not fail.
#
#   bash scripts/check-package.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

command -v lintian >/dev/null || { echo "package: lintian is missing (bash scripts/install-deps.sh --test)" >&2; exit 1; }
cmake --build "$build"
rm -f "$build"/vexlock_*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || { echo "package: cpack failed" >&2; exit 1; }
deb="$(ls "$build"/vexlock_*.deb)"
echo "package: $deb"
# lintian warns that it runs as root; CI runs everything as root.
status=0
report="$(lintian --fail-on error,warning --display-info "$deb" 2>&1)" || status=$?
printf '%s\n' "$report" | grep -v "running with root privileges" || true
if [ "$status" -ne 0 ]; then
    echo "package: lintian found errors or warnings in $deb" >&2
    exit 1
fi
echo "package: lintian reports no error or warning"
