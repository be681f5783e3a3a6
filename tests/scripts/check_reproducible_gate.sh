#!/bin/sh
# Runs scripts/check-reproducible.sh in a scratch checkout with stand-ins for cmake and cpack
# that log what they are asked (and under which umask and date) and pack a "package" of the
# date alone: a date that is none, or a build folder of other sources, is refused before
# anything is built; a build folder of these sources is configured again under the date, and
# the second build is made from a copy with new file times, in a folder whose name begins the
# copy's, and built and packed under another umask than the first.
#   sh tests/scripts/check_reproducible_gate.sh SOURCE_DIR
set -eu
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

tree="$scratch/tree"
mkdir -p "$tree/scripts" "$scratch/bin" "$scratch/t m p"
cp "$source_dir/scripts/check-reproducible.sh" "$tree/scripts/"
printf 'x\n' >"$tree/marker"
touch -d '2001-02-03 04:05:06' "$tree/marker"
git -C "$tree" init -q
git -C "$tree" add .
GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t \
    GIT_AUTHOR_DATE='@1700000000 +0000' GIT_COMMITTER_DATE='@1700000000 +0000' \
    git -C "$tree" commit -q -m one

cat >"$scratch/bin/cmake" <<'STUB'
#!/bin/sh
set -eu
case "$1" in
-S)
    src=$2 dir=$4
    mkdir -p "$dir"
    printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\nCMAKE_BUILD_TYPE:STRING=RelWithDebInfo\n' "$src" \
        >"$dir/CMakeCache.txt"
    times=new
    [ "$(stat -c %Y "$src/marker")" != "$OLD_TIME" ] || times=kept
    echo "configure $src|$dir umask=$(umask) date=${SOURCE_DATE_EPOCH-} times=$times" >>"$LOG" ;;
--build) echo "build $2 umask=$(umask)" >>"$LOG" ;;
*) echo "reconfigure $1 date=${SOURCE_DATE_EPOCH-}" >>"$LOG" ;;
esac
STUB
cat >"$scratch/bin/cpack" <<'STUB'
#!/bin/sh
set -eu
mkdir -p "$4"
echo "pack $PWD umask=$(umask) date=$SOURCE_DATE_EPOCH" >>"$LOG"
printf 'package of %s%s\n' "$SOURCE_DATE_EPOCH" "${PACKAGE_NAMES_FOLDER:+ from $PWD}" \
    >"$4/vexlock_2.0.0_amd64.deb"
STUB
chmod +x "$scratch/bin/"*
OLD_TIME=$(stat -c %Y "$tree/marker")
export LOG="$scratch/log" TMPDIR="$scratch/t m p" PATH="$scratch/bin:$PATH" OLD_TIME

# run UMASK WANT_STATUS WANT_TEXT [ARG]: the script's exit status and a line it prints
run() {
    want_status=$2 want_text=$3
    rm -f "$LOG"
    touch "$LOG"
    status=0
    (umask "$1" && shift 3 && bash "$tree/scripts/check-reproducible.sh" "$@") \
        </dev/null >"$scratch/out" 2>&1 || status=$?
    [ "$status" = "$want_status" ] && grep -qF -- "$want_text" "$scratch/out" ||
        fail "SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH-(unset)} exit $status, printed
$(cat "$scratch/out")
wanted exit $want_status and '$want_text'"
}
logged() { grep -q -- "$1" "$LOG" || fail "no '$1' in the log:
$(cat "$LOG")"; }

# Dates the tools would take for none, each its own way.
for date in abc 0 -5 " 17" 1e9 17.5 253402300800 99999999999999999999; do
    SOURCE_DATE_EPOCH=$date run 022 1 "is no date"
    [ ! -s "$LOG" ] || fail "SOURCE_DATE_EPOCH='$date': built before refusing: $(cat "$LOG")"
done

# A build folder of other sources would be compared with a copy of these.
mkdir -p "$scratch/other"
printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\n' "$scratch/other" >"$scratch/other/CMakeCache.txt"
unset SOURCE_DATE_EPOCH
run 022 1 "is a build of $scratch/other, not of $tree" "$scratch/other"
[ ! -s "$LOG" ] || fail "built from a folder of other sources: $(cat "$LOG")"

# A build folder of these sources, made before without a date: configured again under the last
# commit's, then built and packed; the copy is built and packed under umask 077.
cmake -S "$tree" -B "$tree/build"
run 022 0 "is the same from $tree/build" "$tree/build"
logged "^reconfigure $tree/build date=1700000000"
logged "^build $tree/build umask=0022"
logged "^pack $tree/build umask=0022 date=1700000000"
logged "second-sources|.*/second umask=0077 date=1700000000 times=new"
logged "^build .*/t m p/.*/second umask=0077"
logged "^pack .*/second umask=0077 date=1700000000"
# The second build's folder is the start of its sources' folder's name, as text alone.
grep "second-sources|" "$LOG" | grep -q "^configure \(.*\)/second-sources|\1/second " ||
    fail "the second build's folder does not begin its sources' name: $(cat "$LOG")"
# The reconfiguration comes before the build it dates.
[ "$(grep -n "$tree/build" "$LOG" | head -n 1 | cut -d: -f2 | cut -d' ' -f1)" = reconfigure ] ||
    fail "built before configuring again: $(cat "$LOG")"

# Under umask 077 already, the second goes under 022; both are made here, under a date given.
SOURCE_DATE_EPOCH=1600000000 run 077 0 "is the same from"
logged "^configure $tree|.*/first umask=0077 date=1600000000 times=kept"
logged "second-sources|.*/second umask=0022 date=1600000000 times=new"

# Packages that differ fail.
PACKAGE_NAMES_FOLDER=1 run 022 1 "differs between"
echo "check-reproducible: every case as expected"
