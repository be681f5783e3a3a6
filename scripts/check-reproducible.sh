#!/usr/bin/env bash
# Builds the Debian package twice, in two folders, and compares the two byte for byte: one
# commit under one SOURCE_DATE_EPOCH must give the same package wherever it is built. A
# difference fails, and diffoscope, where installed, names it.
#
#   bash scripts/check-reproducible.sh [BUILD_DIR]
#
# SOURCE_DATE_EPOCH, a whole number of seconds, is the date of every build and package; unset,
# it is the last commit's. With BUILD_DIR (scripts/test.sh passes its own), a build folder of
# these sources, that folder is the first build: it is configured again under that date (the
# resources compiled into the programs carry it) and brought up to date. Without BUILD_DIR both
# builds are made here.
#
# The second build is made from a copy of the sources (what git tracks and the new files it does
# not ignore, with the times of the copy, as a second checkout has) in a temporary folder, in a
# build folder whose name begins the copy's, and built and packed under another umask, with the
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
    first="$(cd "$1" 2>/dev/null && pwd)" || die "no build folder $1"
    [ -f "$first/CMakeCache.txt" ] || die "$first is not a configured build folder"
    built_from="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$first/CMakeCache.txt")"
    [ -n "$built_from" ] && [ "$(cd "$built_from" 2>/dev/null && pwd -P)" = "$(cd "$root" && pwd -P)" ] ||
        die "$first is a build of ${built_from:-unknown sources}, not of $root"
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)" ||
        die "SOURCE_DATE_EPOCH is not set and $root is no git checkout"
fi
# The tools take anything else for no date, and each its own way: rcc then dates the resources
# by their files' times (0 too), the compiler stops at a number past the year 9999.
[[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] && [ "${#SOURCE_DATE_EPOCH}" -le 12 ] &&
    [ "$((10#$SOURCE_DATE_EPOCH))" -gt 0 ] && [ "$((10#$SOURCE_DATE_EPOCH))" -le 253402300799 ] ||
    die "SOURCE_DATE_EPOCH='$SOURCE_DATE_EPOCH' is no date: give the seconds since 1970 (1 to" \
        "253402300799), e.g. export SOURCE_DATE_EPOCH=\$(git log -1 --format=%ct)"
SOURCE_DATE_EPOCH="$((10#$SOURCE_DATE_EPOCH))"
export SOURCE_DATE_EPOCH
# The second build's umask differs from this one's, whichever that is.
if [ "$(umask)" = 0077 ]; then other_umask=022; else other_umask=077; fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A stop ends the script once the step under way ends, so the folder goes with no build still
# writing to it.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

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

# The copy's build folder, "$work/second", is the start of the copy's name as text alone.
sources="$work/second-sources"
mkdir -p "$sources"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null) | tar -xmf - -C "$sources"

if [ -n "$first" ]; then
    { cmake "$first" && cmake --build "$first"; } >"$work/first.log" 2>&1 ||
        die "the build in $first failed: $(tail -n 20 "$work/first.log")"
else
    first="$work/first"
    build "$root" "$first"
fi
one="$(package "$first" "$work/package-1")"
two="$(umask "$other_umask" && build "$sources" "$work/second" &&
    package "$work/second" "$work/package-2")"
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
