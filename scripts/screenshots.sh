#!/usr/bin/env bash
# Takes a screenshot of every window of a built Vexlock 2 on a private X server, once with the
# toolkit's own colours, once under a dark desktop palette (NAME-dark.png), once under qt6ct's
# own font of 12 pt (NAME-desktop-font.png), and of the two file windows as a file named on the
# command line opens them (NAME-from-file.png).
#
#   bash scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
#
# BUILD_DIR (default build) must hold the program, its default-md5 and default-password;
# OUT_DIR defaults to docs/screenshots. Builds nothing. The program runs in a temporary folder
# with a copy of default-md5 as its record md5, so the build's default password opens the file
# windows.
# Needs Xvfb, xdotool and ImageMagick's import (apt-get install xvfb xdotool imagemagick); the
# dark palette is qt6ct's "darker" colour scheme (apt-get install qt6ct), as a desktop without
# KDE sets one, and is left out with a warning without it.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
out="$(realpath -m "${2:-$root/docs/screenshots}")"

die() {
    echo "screenshots: $*" >&2
    exit 1
}

for tool in Xvfb xdotool import compare; do
    command -v "$tool" >/dev/null || die "$tool is missing (apt-get install xvfb xdotool imagemagick)"
done
[ -x "$build/vexlock" ] || die "no program at $build/vexlock; build it first (cmake --build $build)"
[ -f "$build/default-md5" ] || die "no $build/default-md5; configure the build first"
[ -f "$build/default-password" ] || die "no $build/default-password; configure the build first"
password="$(cat "$build/default-password")"

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the given descriptor. Another
# server starting at the same moment can take that display, so the connection is checked.
start_xvfb() {
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    [ -s "$work/display" ] || return 1
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
    sleep 0.3
    kill -0 "$xvfb_pid" 2>/dev/null && xdotool getdisplaygeometry >/dev/null 2>&1
}
for attempt in 1 2 3; do
    start_xvfb && break
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    [ "$attempt" = 3 ] && die "could not start Xvfb: $(cat "$work/xvfb.log")"
done

mkdir -p "$out"

# Starts the program afresh with the given extra environment (NAME=VALUE ...), and with the
# arguments in the array program_args.
program_args=()
start_program() {
    rm -rf "$work/run"
    mkdir -p "$work/run"
    cp "$build/default-md5" "$work/run/md5"
    (cd "$work/run" &&
        exec env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$@" "$build/vexlock" "${program_args[@]}") \
        >"$work/app.log" 2>&1 &
    app_pid=$!
}

# Prints the id of the visible window whose title is exactly $1, waiting up to 10 s.
wait_window() {
    local id
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || die "the program ended early: $(cat "$work/app.log")"
        id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)"
        if [ -n "$id" ]; then
            echo "$id"
            return
        fi
        sleep 0.1
    done
    die "no window titled \"$1\" appeared within 10 s"
}

# Waits until no visible window is titled exactly $1.
wait_gone() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    die "window \"$1\" did not close within 10 s"
}

# Clicks the middle of the rectangle x,y,w,h given in the window's client coordinates.
# With no window manager the window's own position is that of its client area.
click() {
    local id=$1 x=$2 y=$3 w=$4 h=$5 X Y
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove --sync $((X + x + w / 2)) $((Y + y + h / 2)) click 1
    sleep 0.3
}

shoot() {
    sleep 0.7 # lets the window paint
    import -window "$1" "$out/$2.png" || die "could not capture $2"
    echo "screenshots: $out/$2.png"
}

# The encrypt-file window with its source's browse dialog beside it, which keeps the desktop's
# colours; the dialog is closed again.
shoot_beside_dialog() {
    local win=$1 dialog X Y WIDTH HEIGHT right bottom
    xdotool windowmove --sync "$win" 8 8
    click "$win" 248 128 41 31
    dialog="$(wait_window "Открыть")"
    xdotool windowmove --sync "$dialog" 316 8
    sleep 0.7 # lets both windows paint
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    right=$((X + WIDTH + 8))
    bottom=$((Y + HEIGHT > 408 ? Y + HEIGHT + 8 : 416))
    import -window root -crop "${right}x${bottom}+0+0" +repage "$out/$2.png" ||
        die "could not capture $2"
    echo "screenshots: $out/$2.png"
    xdotool key Escape # the dialog has the focus
    wait_gone "Открыть"
}

# Menu button, window title, file name, back button, whether the window opens at the gate.
windows=(
    "64 110 169 34|Crypt file|encrypt-file|184 352 103 34|gate"
    "64 152 169 32|Uncrypt file|decrypt-file|184 352 103 34|gate"
    "64 192 169 32|Crypt archive|encrypt-archive|184 352 103 34|gate"
    "64 232 169 32|Uncrypt archive|decrypt-archive|184 352 103 34|gate"
    "64 272 169 32|Change password|change-password|184 352 103 34|"
    "64 312 169 28|About|about|168 328 106 37|"
)

# Photographs every window of a program started with start_program; $1 ends each file name.
shoot_windows() {
    local suffix=$1 menu win entry button title name back gate
    menu="$(wait_window "Vexlock 2")"
    shoot "$menu" "main-menu$suffix"
    for entry in "${windows[@]}"; do
        IFS='|' read -r button title name back gate <<<"$entry"
        menu="$(wait_window "Vexlock 2")"
        # shellcheck disable=SC2086 # the rectangle is four words on purpose
        click "$menu" $button
        win="$(wait_window "$title")"
        shoot "$win" "$name$suffix"
        if [ -n "$gate" ]; then
            click "$win" 67 190 180 23
            xdotool type --delay 50 "$password"
            sleep 0.5
            import -window "$win" "$work/typed.png"
            click "$win" 104 225 108 37
            shoot "$win" "$name-work$suffix"
            # The gate's heading band unchanged means the gate did not open; such a picture
            # would mislead. (The rest changes anyway: focus and hover move to "Ok".)
            if [ "$(compare -metric AE "$work/typed.png[300x50+0+135]" \
                "$out/$name-work$suffix.png[300x50+0+135]" null: 2>&1 || true)" = 0 ]; then
                rm -f "$out/$name-work$suffix.png"
                echo "screenshots: warning: \"$title\" stayed at its password stage;" \
                    "no $name-work$suffix.png" >&2
            elif [ "$name$suffix" = encrypt-file-dark ]; then
                shoot_beside_dialog "$win" "$name-dialog$suffix"
            fi
        fi
        # shellcheck disable=SC2086
        click "$win" $back
        wait_gone "$title"
    done

    menu="$(wait_window "Vexlock 2")"
    click "$menu" 64 350 169 32
    for _ in $(seq 50); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$app_pid" 2>/dev/null; then
        die "the program did not end after \"Выход\""
    fi
    app_pid=""
}

# A window opened from a file, as "Open with" or a double click in a file manager opens it:
# photographed past its gate, with the file's name in its first path field.
shoot_opened_file() {
    local file=$1 title=$2 name=$3 win folder="$work/home/Документы/Отчёты 2026"
    # The field shows the name's end: folders deep enough to hide the temporary one.
    mkdir -p "$folder"
    : >"$folder/$file"
    program_args=("$folder/$file")
    start_program
    program_args=()
    win="$(wait_window "$title")"
    click "$win" 67 190 180 23
    xdotool type --delay 50 "$password"
    click "$win" 104 225 108 37
    shoot "$win" "$name"
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}

start_program
shoot_windows ""

# The same under a dark palette, set for the program alone through its own configuration.
theme=/usr/share/qt6ct/colors/darker.conf
if [ -f "$theme" ]; then
    mkdir -p "$work/config/qt6ct"
    # Qt's own fonts and style: only the colours change.
    cat >"$work/config/qt6ct/qt6ct.conf" <<EOF
[Appearance]
color_scheme_path=$theme
custom_palette=true
style=Fusion

[Fonts]
fixed="Monospace,9,-1,5,50,0,0,0,0,0"
general="Sans Serif,9,-1,5,50,0,0,0,0,0"
EOF
    start_program QT_QPA_PLATFORMTHEME=qt6ct XDG_CONFIG_HOME="$work/config"
    shoot_windows "-dark"

    # Under qt6ct's own font (a colour scheme and no [Fonts] section): 12 pt, some 16 px against
    # the 12 px the layouts were drawn for.
    mkdir -p "$work/config-font/qt6ct"
    cat >"$work/config-font/qt6ct/qt6ct.conf" <<EOF
[Appearance]
color_scheme_path=/usr/share/qt6ct/colors/simple.conf
custom_palette=true
style=Fusion
EOF
    start_program QT_QPA_PLATFORMTHEME=qt6ct XDG_CONFIG_HOME="$work/config-font"
    shoot_windows "-desktop-font"
else
    echo "screenshots: warning: no dark palette and no desktop font without qt6ct" \
        "(apt-get install qt6ct)" >&2
fi

shoot_opened_file "Отчёт за май.odt" "Crypt file" encrypt-file-from-file
shoot_opened_file "Отчёт за май.odt.vx" "Uncrypt file" decrypt-file-from-file
