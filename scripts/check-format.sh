#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what clang-format makes of it.
# --warn-outside-ci: unless CI=true, a difference or a clang-format other than Debian 12's only
# warns, since another version lays some lines out otherwise and must not stop a local build.
set -euo pipefail
cd "$(dirname "$0")/.."
strict=1
case "${1:-}" in
"") ;;
--warn-outside-ci) [ "${CI:-}" = "true" ] || strict=0 ;;
*) echo "usage: $0 [--warn-outside-ci]" >&2; exit 2 ;;
esac
# Fails, or outside CI warns and lets the caller go on.
problem() {
    echo "format: $1" >&2
    [ "$strict" = 0 ] || exit 1
    echo "format: going on, as this is not CI (CI=true makes this fail)" >&2
    exit 0
}
command -v clang-format >/dev/null || problem "clang-format is missing (bash scripts/install-deps.sh --test)"
version=$(clang-format --version 2>&1) || problem "clang-format does not run: $version"
major=$(sed -n 's/.*clang-format version \([0-9]*\).*/\1/p' <<<"$version")
other=""
if [ "$major" != 14 ]; then
    other="clang-format ${major:-of an unknown version} is not Debian 12's (14), whose layout the files follow"
    [ "$strict" = 1 ] || echo "format: warning: $other" >&2
fi
# Without the list, clang-format would read standard input: wait on a terminal, or pass on
# nothing.
list=$(git ls-files '*.cpp' '*.h') || problem "git cannot list the C++ files here (not a git checkout?)"
[ -n "$list" ] || problem "git lists no C++ files here"
mapfile -t files <<<"$list"
if [ "$strict" = 1 ]; then
    if ! clang-format --dry-run --Werror "${files[@]}"; then
        [ -z "$other" ] || echo "format: $other" >&2
        problem "run clang-format -i on the files above"
    fi
elif ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
    echo "format: these files differ from what this clang-format writes:" >&2
    # Another version may object to every file: name each once.
    grep -o '^[^:]*\.\(cpp\|h\):' <<<"$report" | sort -u | sed 's/:$//; s/^/    /' >&2 || true
    problem "clang-format -i fixes them; Debian 12's clang-format 14 is the one to use"
fi
echo "format: ${#files[@]} files as clang-format writes them"
