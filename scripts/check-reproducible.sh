#!/usr/bin/env bash
# Builds the Debian package twice, in two folders, and compares the two byte for byte: one
# commit under one SOURCE_DATE_EPOCH must give the same package wherever it is built. A
# difference fails, and diffoscope, where installed, names it.
#
#   bash scripts/check-reproducible.sh [BUILD_DIR]
#
# With BUILD_DIR (scripts/test.sh passes its own), that folder is the first build. It must have
# been built under the SOURCE_DATE_EPOCH set now, as scripts/test.sh builds it: the resources
# compiled into the programs carry that date. Without BUILD_DIR both builds are made here, under
# SOURCE_DATE_EPOCH or else the last commit's date.
#
# The second build is made from a copy of the sources (what git tracks and the new files it does
# not ignore) in a temporary folder, in a build folder beside it and under another umask, with the
# first one's settings and only what the package holds: no tests, no benchmark. The number of
# jobs is ninja's, or CMAKE_BUILD_PARALLEL_LEVEL.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

die() {
    echo "reproducible: $*" >&2
    exit 1
}

first=""
if [ $# -gt 0 ]; then
    first="$(cd "$1" && pwd)" || die "no build folder $1"
    [ -f "$first/CMakeCache.txt" ] || die "$first is not a configured build folder"
    [ -n "${SOURCE_DATE_EPOCH:-}" ] ||
        die "SOURCE_DATE_EPOCH is not set: build $first under it" \
            "(export SOURCE_DATE_EPOCH=\$(git log -1 --format=%ct)), or leave out the folder"
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)" ||
        die "SOURCE_DATE_EPOCH is not set and $root is no git checkout"
fi
export SOURCE_DATE_EPOCH

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The settings that shape the package, taken from the first build; tests and benchmark stay out.
settings=(-G Ninja -DVEXLOCK_BUILD_TESTS=OFF -DVEXLOCK_BUILD_BENCH=OFF)
if [ -n "$first" ]; then
    while IFS= read -r line; do
        settings+=("-D$line")
    done < <(grep -E '^(CMAKE_BUILD_TYPE|CMAKE_INSTALL_[A-Z_]+|CMAKE_CXX_COMPILER|CMAKE_CXX_FLAGS(_[A-Z]+)?|VEXLOCK_[A-Z_]+):' \
        "$first/CMakeCache.txt" | grep -Ev '^VEXLOCK_BUILD_(TESTS|BENCH):')
else
    settings+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

build() { # SOURCE_DIR BUILD_DIR
    if ! { cmake -S "$1" -B "$2" "${settings[@]}" && cmake --build "$2"; } >"$2.log" 2>&1; then
        die "the build in $2 failed: $(tail -n 20 "$2.log")"
    fi
}

package() { # BUILD_DIR OUT_DIR
    (cd "$1" && cpack -G DEB -B "$2" >"$2.log" 2>&1) || die "cpack failed in $1: $(tail -n 20 "$2.log")"
    ls "$2"/vexlock_*.deb
}

mkdir -p "$work/sources"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$work/sources"

if [ -n "$first" ]; then
    cmake --build "$first" >"$work/first.log" 2>&1 ||
        die "the build in $first failed: $(tail -n 20 "$work/first.log")"
else
    first="$work/first"
    build "$root" "$first"
fi
(umask 077 && build "$work/sources" "$work/second")

one="$(package "$first" "$work/package-1")"
two="$(package "$work/second" "$work/package-2")"
if cmp -s "$one" "$two"; then
    echo "reproducible: $(basename "$one") is the same from $first and from $work/second:" \
        "$(sha256sum "$one" | cut -d' ' -f1)"
    exit 0
fi
echo "reproducible: $(basename "$one") differs between $first and a second build" >&2
if command -v diffoscope >/dev/null; then
    diffoscope --text - --max-text-report-size 200000 "$one" "$two" >&2 || true
else
    # Without diffoscope, at least the members and the files that differ.
    diff <(dpkg-deb -c "$one" | awk '{print $1, $2, $3, $4, $5, $6}') \
        <(dpkg-deb -c "$two" | awk '{print $1, $2, $3, $4, $5, $6}') >&2 || true
    diff <(dpkg-deb -I "$one" md5sums) <(dpkg-deb -I "$two" md5sums) >&2 || true
    diff <(dpkg-deb -I "$one" control) <(dpkg-deb -I "$two" control) >&2 || true
    echo "reproducible: install diffoscope (apt-get install diffoscope-minimal) to see more" >&2
fi
exit 1
