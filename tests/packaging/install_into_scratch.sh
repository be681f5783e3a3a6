# Sourced by the install checks, with their arguments BUILD [CMAKE]: installs the build into
# $scratch/prefix, a scratch folder removed on exit, and defines fail.
build=$1
cmake=${2:-cmake}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
