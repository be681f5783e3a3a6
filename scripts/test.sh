#!/usr/bin/env bash
# Installs, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# Every date the build and the package carry is the last commit's, so the package check below can
# build the package again elsewhere and find the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit_date="$(git log -1 --format=%ct 2>/dev/null)"; then
    export SOURCE_DATE_EPOCH="$commit_date"
fi
bash scripts/install-deps.sh --test
# Outside CI a clang-format other than Debian 12's only warns: it lays some lines out otherwise.
bash scripts/check-format.sh --warn-outside-ci
# CI builds with warnings as errors (VEXLOCK_WERROR=ON in .ci/run).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLOCK_WERROR="${VEXLOCK_WERROR:-OFF}"
cmake --build build
# Two at a time, so a test that counts on being alone shows.
ctest --test-dir build --output-on-failure -j2
# The Debian package, checked by lintian, and built again in another folder: the same bytes.
bash scripts/check-package.sh build
bash scripts/check-reproducible.sh build
# The same suite under AddressSanitizer and UBSan, then every fuzz target for a bounded time.
bash scripts/sanitize.sh
bash scripts/fuzz.sh "${VEXLOCK_FUZZ_SECONDS:-20}"
