#!/bin/sh
# Installs the build into a scratch prefix and checks the command-line program's files there:
# the program runs with no display and links no window library, the manual pages of both
# commands, in English and Russian, are gzip -9n where man finds each language and render
# without warnings, its bash completion offers what completion_cases.txt asks, and
# its zsh and fish completions are where those shells look.
#   sh tests/packaging/check_cli_install.sh BUILD_DIR [CMAKE]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
. "$here/install_into_scratch.sh"
cli="$scratch/prefix/bin/vexlock-cli"
completion="$scratch/prefix/share/bash-completion/completions/vexlock-cli"

[ -x "$cli" ] || fail "no program at bin/vexlock-cli"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$cli" --version) ||
    fail "vexlock-cli --version failed"
case "$version" in "vexlock-cli "*) ;; *) fail "version reads '$version'" ;; esac
# The core alone: no window library may come along.
if ldd "$cli" | grep -E 'libQt6(Gui|Widgets)' >/dev/null; then
    fail "vexlock-cli links a window library: $(ldd "$cli" | grep -E 'libQt6(Gui|Widgets)')"
fi

# Both commands' pages in English and in Russian, each where man looks for its language.
for entry in man1/vexlock-cli.1.gz:NAME ru/man1/vexlock-cli.1.gz:ИМЯ \
    man1/vexlock.1.gz:NAME ru/man1/vexlock.1.gz:ИМЯ; do
    page=${entry%:*} heading=${entry##*:}
    man="$scratch/prefix/share/man/$page"
    [ -f "$man" ] || fail "no manual page at share/man/$page"
    gzip -t "$man" || fail "$page is not valid gzip"
    # gzip -n: no file name (flag bit 3) and no time stamp (bytes 4..7) in the header.
    header=$(od -An -tu1 -N8 "$man" | tr -s ' ')
    set -- $header
    [ $(($4 & 8)) -eq 0 ] || fail "the gzip header of $page keeps the file name"
    [ "$5$6$7$8" = 0000 ] || fail "the gzip header of $page keeps a time stamp"
    first=$(gzip -dc "$man" | grep -m1 '^\.SH')
    [ "$first" = ".SH $heading" ] || fail "$page opens with '$first', not the $heading of its language"
    if command -v groff >/dev/null; then
        warnings=$(gzip -dc "$man" | groff -k -man -Tutf8 -ww -z 2>&1) || fail "groff failed on $page"
        [ -z "$warnings" ] || fail "$page has warnings: $warnings"
    fi
done
if command -v man >/dev/null; then
    for lookup in "-L ru vexlock-cli:ru/man1/vexlock-cli.1.gz" "-L en vexlock-cli:man1/vexlock-cli.1.gz" \
        "-L ru vexlock:ru/man1/vexlock.1.gz" "-L en vexlock:man1/vexlock.1.gz"; do
        found=$(MANPATH="$scratch/prefix/share/man" man -w ${lookup%:*} 2>/dev/null) ||
            fail "man ${lookup%:*} finds no page"
        [ "$found" = "$scratch/prefix/share/man/${lookup##*:}" ] ||
            fail "man ${lookup%:*} finds $found"
    done
fi

[ -f "$completion" ] || fail "no bash completion at share/bash-completion/completions/vexlock-cli"
bash -n "$completion" || fail "the bash completion has a syntax error"
status=0
sh "$here/check_completion.sh" bash "$completion" >/dev/null || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || fail "the installed bash completion"

# zsh and fish find their completions by these names; packaging_completion_zsh and _fish run
# the same files.
for pair in zsh/vendor-completions/_vexlock-cli:zsh fish/vendor_completions.d/vexlock-cli.fish:fish; do
    path=${pair%:*} shell=${pair##*:}
    installed="$scratch/prefix/share/$path"
    [ -f "$installed" ] || fail "no $shell completion at share/$path"
    cmp -s "$installed" "$source/packaging/vexlock-cli.$shell-completion" ||
        fail "share/$path is not packaging/vexlock-cli.$shell-completion"
    if command -v "$shell" >/dev/null; then
        "$shell" -n "$installed" || fail "the $shell completion has a syntax error"
    fi
done
echo "vexlock-cli installs its program, the manual pages and its completions"
