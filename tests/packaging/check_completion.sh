#!/bin/sh
# Checks one shell's completion of vexlock-cli against completion_cases.txt, found as the shell
# finds the installed file: bash's sourced after bash-completion, zsh's autoloaded from fpath as
# _vexlock-cli and completed with Tab in an interactive zsh on a pseudo-terminal (zpty), fish's
# autoloaded as vexlock-cli.fish from a vendor_completions.d folder and asked with complete -C.
# Exit 77 when the shell (or bash-completion) is not installed. CASES, when given, stands in for
# completion_cases.txt.
#   sh tests/packaging/check_completion.sh bash|zsh|fish COMPLETION_FILE [CASES]
set -eu
shell=$1
bash_loader=/usr/share/bash-completion/bash_completion
command -v "$shell" >/dev/null || { echo "$shell is not installed: skipped"; exit 77; }
if [ "$shell" = bash ] && [ ! -f "$bash_loader" ]; then
    echo "bash-completion is not installed: skipped"
    exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
file=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
cases=$here/completion_cases.txt
[ $# -lt 3 ] || cases=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
work="$scratch/work"
mkdir -p "$work/sub" "$scratch/results" "$scratch/home" "$scratch/bin"
: >"$work/notes.txt"
: >"$work/photos.vxa"
# A name that begins with '-', for the cases that name it: zsh and fish offer it beside the
# options wherever a word '-' may be a file, which cases that want the options alone would see.
if grep -q -e '-x\.txt' "$cases"; then
    : >"$work/-x.txt"
fi
cd "$work"

# The cases' lines typed, in order, as the arguments.
set --
while IFS='|' read -r typed want refuse; do
    case $typed in '' | '#'*) continue ;; esac
    set -- "$@" "$typed"
done <"$cases"

case $shell in
zsh)
    mkdir "$scratch/functions"
    cp "$file" "$scratch/functions/_vexlock-cli"
    zsh -f "$here/zsh_complete.zsh" "$scratch/functions" "$scratch/results" "$@"
    ;;
fish)
    mkdir -p "$scratch/share/fish/vendor_completions.d"
    cp "$file" "$scratch/share/fish/vendor_completions.d/vexlock-cli.fish"
    # fish loads a command's completion only when the command is in PATH.
    printf '#!/bin/sh\n' >"$scratch/bin/vexlock-cli"
    chmod +x "$scratch/bin/vexlock-cli"
    PATH="$scratch/bin:$PATH" HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" \
        XDG_DATA_HOME="$scratch/home/data" XDG_DATA_DIRS="$scratch/share" \
        fish -c 'set -l n 0
                 for line in $argv[2..-1]
                     set n (math $n + 1)
                     complete -C"$line" >$argv[1]/$n
                 end' "$scratch/results" "$@"
    ;;
bash)
    n=0
    for line; do
        n=$((n + 1))
        # bash splits the line into COMP_WORDS; compopt has no completion to act on here.
        bash -c '. "$1"; . "$2"; line=$3
                 read -ra COMP_WORDS <<<"$line"; [[ $line == *" " ]] && COMP_WORDS+=("")
                 COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
                 _vexlock_cli 2>/dev/null
                 printf "%s\n" "${COMPREPLY[@]}"' \
            sh "$bash_loader" "$file" "$line" >"$scratch/results/$n"
    done
    ;;
*)
    echo "no such shell here: $shell" >&2
    exit 2
    ;;
esac

# Each result, one word a line: fish's descriptions (after a tab) and folders' '/' dropped.
failures=0
n=0
while IFS='|' read -r typed want refuse; do
    case $typed in '' | '#'*) continue ;; esac
    n=$((n + 1))
    offered=$(cut -f1 "$scratch/results/$n" | sed 's,/$,,' | sed '/^$/d' | sort -u)
    problem=""
    case $want in
    =*)
        expected=$(printf '%s\n' ${want#=} | sort -u)
        [ "$offered" = "$expected" ] || problem="wants exactly: ${want#=}"
        ;;
    *)
        for word in $want; do
            printf '%s\n' "$offered" | grep -qxF -e "$word" || problem="$problem wants $word;"
        done
        ;;
    esac
    for word in $refuse; do
        printf '%s\n' "$offered" | grep -qxF -e "$word" && problem="$problem offers $word;"
    done
    if [ -n "$problem" ]; then
        echo "FAIL: $shell: '$typed' offers '$(printf '%s' "$offered" | tr '\n' ' ')': $problem" >&2
        failures=$((failures + 1))
    fi
done <"$cases"
[ "$failures" -eq 0 ] || exit 1
echo "$shell completes vexlock-cli as all $n cases ask"
