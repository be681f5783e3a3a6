#!/bin/sh
# Runs scripts/check-format.sh, and test.sh up to its build, in a scratch checkout with a
# stand-in clang-format of a chosen version that objects to files holding "unformatted": a
# plain check and CI=true fail on a difference, a missing clang-format or a tree git cannot
# list; elsewhere --warn-outside-ci names the problem and lets test.sh go on to the build.
#   sh tests/scripts/check_format_gate.sh SOURCE_DIR
set -eu
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

tree="$scratch/tree"
mkdir -p "$tree/scripts" "$tree/src" "$scratch/bin"
cp "$source_dir/scripts/check-format.sh" "$source_dir/scripts/test.sh" "$tree/scripts/"
# test.sh's other steps: installing succeeds, the build is where the flow is seen to arrive.
printf '#!/bin/sh\n' >"$tree/scripts/install-deps.sh"
printf 'int main() {}\n' >"$tree/src/good.cpp"
git -C "$tree" init -q
git -C "$tree" add .
for tool in bash git sed grep sort env dirname cat; do
    ln -s "$(command -v "$tool")" "$scratch/bin/$tool"
done
cat >"$scratch/bin/cmake" <<'STUB'
#!/bin/sh
echo "the build started" >&2
exit 0
STUB
# Objects to each named file that holds "unformatted"; with no file named it reads standard
# input, as clang-format does. Version "broken" cannot even start.
cat >"$scratch/bin/clang-format" <<'STUB'
#!/bin/sh
if [ "$FORMAT_VERSION" = broken ]; then echo "cannot open shared object file" >&2; exit 127; fi
if [ "$1" = --version ]; then echo "Debian clang-format version $FORMAT_VERSION"; exit 0; fi
shift 2
[ $# -gt 0 ] || { cat >/dev/null; exit 0; }
status=0
for file; do
    if grep -q unformatted "$file"; then
        echo "$file:1:1: error: code should be clang-formatted [-Wclang-format-violations]" >&2
        status=1
    fi
done
exit $status
STUB
cat >"$scratch/bin/ctest" <<'STUB'
#!/bin/sh
exit 1
STUB
chmod +x "$scratch/bin/"*

# check CI VERSION(or none) TREE(clean, dirty or nogit) SCRIPT ARG WANT_STATUS WANT_TEXT
check() {
    ci=$1 version=$2 state=$3 script=$4 arg=$5 want_status=$6 want_text=$7
    rm -rf "$scratch/path" "$tree/src/bad.cpp" "$tree/.git.off"
    mkdir "$scratch/path"
    for tool in "$scratch/bin/"*; do
        [ "$version" != none ] || [ "${tool##*/}" != clang-format ] || continue
        ln -s "$tool" "$scratch/path/"
    done
    case "$state" in
    dirty) printf 'int  unformatted;\n' >"$tree/src/bad.cpp" && git -C "$tree" add src/bad.cpp ;;
    nogit) mv "$tree/.git" "$tree/.git.off" ;;
    esac
    status=0
    if [ "$ci" = - ]; then
        env -u CI PATH="$scratch/path" FORMAT_VERSION="$version" \
            bash "$tree/scripts/$script" $arg </dev/null >"$scratch/out" 2>&1 || status=$?
    else
        env CI="$ci" PATH="$scratch/path" FORMAT_VERSION="$version" \
            bash "$tree/scripts/$script" $arg </dev/null >"$scratch/out" 2>&1 || status=$?
    fi
    [ "$state" != nogit ] || mv "$tree/.git.off" "$tree/.git"
    [ "$state" != dirty ] || git -C "$tree" rm -q --cached src/bad.cpp
    [ "$status" = "$want_status" ] && grep -qF -- "$want_text" "$scratch/out" ||
        fail "CI=$ci clang-format $version, $state tree, $script $arg: exit $status, printed
$(cat "$scratch/out")
wanted exit $want_status and '$want_text'"
}

# CI       version  tree   script          argument           exit  a line it prints
check -    14.0.6   clean  check-format.sh ""                 0 "format: 1 files as clang-format"
check -    14.0.6   dirty  check-format.sh ""                 1 "src/bad.cpp:1:1: error"
check -    14.0.6   dirty  check-format.sh --warn-outside-ci  0 "going on, as this is not CI"
check -    17.0.6   clean  check-format.sh --warn-outside-ci  0 "clang-format 17 is not Debian 12's"
check -    17.0.6   dirty  check-format.sh --warn-outside-ci  0 "    src/bad.cpp"
check -    none     clean  check-format.sh --warn-outside-ci  0 "clang-format is missing"
check -    broken   clean  check-format.sh --warn-outside-ci  0 "clang-format does not run: cannot open"
check -    14.0.6   nogit  check-format.sh --warn-outside-ci  0 "git cannot list the C++ files"
check 1    17.0.6   dirty  check-format.sh --warn-outside-ci  0 "going on, as this is not CI"
check false 17.0.6  dirty  check-format.sh --warn-outside-ci  0 "going on, as this is not CI"
check true 14.0.6   clean  check-format.sh --warn-outside-ci  0 "format: 1 files as clang-format"
check true 17.0.6   dirty  check-format.sh --warn-outside-ci  1 "format: clang-format 17 is not Debian 12's"
check true none     clean  check-format.sh --warn-outside-ci  1 "clang-format is missing"
check true broken   clean  check-format.sh --warn-outside-ci  1 "clang-format does not run"
check true 14.0.6   nogit  check-format.sh --warn-outside-ci  1 "git cannot list the C++ files"
check -    14.0.6   nogit  check-format.sh ""                 1 "git cannot list the C++ files"
check -    17.0.6   dirty  test.sh         ""                 1 "the build started"
check -    none     clean  test.sh         ""                 1 "the build started"
check true 17.0.6   dirty  test.sh         ""                 1 "run clang-format -i on the files above"
if grep -q "the build started" "$scratch/out"; then fail "test.sh under CI=true built after the format check failed"; fi
echo "check-format: every case as expected"
