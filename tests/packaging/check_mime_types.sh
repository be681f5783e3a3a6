#!/bin/sh
# Installs the build into a scratch prefix and looks at it as a desktop does before it offers
# "Open with": builds the prefix's MIME database, then asks GIO and Qt's MIME database for the
# type of an encrypted file and of an archive; builds the prefix's desktop-entry cache, as
# Debian's triggers build them, and asks GIO for the programs that open the types. Also checks
# that the desktop entry takes a file and that both types have their icons.
#   sh tests/packaging/check_mime_types.sh BUILD_DIR CMAKE MIME_TYPE_OF
set -eu
for tool in update-mime-database update-desktop-database gio; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
. "$(dirname "$0")/install_into_scratch.sh"
probe=$3
prefix="$scratch/prefix"
share="$prefix/share"

grep -qx 'Exec=vexlock %f' "$share/applications/vexlock.desktop" ||
    fail "the desktop entry does not pass a file: $(grep '^Exec=' "$share/applications/vexlock.desktop")"
[ -f "$share/mime/packages/vexlock.xml" ] || fail "no share/mime/packages/vexlock.xml"
for type in application-x-vexlock-encrypted application-x-vexlock-archive; do
    for size in 16 32 48 64 128 256; do
        icon="$share/icons/hicolor/${size}x${size}/mimetypes/$type.png"
        file -b "$icon" | grep -q "^PNG image data, $size x $size," ||
            fail "$icon is not a $size x $size PNG: $(file -b "$icon" 2>&1)"
    done
    [ -f "$share/icons/hicolor/scalable/mimetypes/$type.svg" ] || fail "no scalable icon for $type"
done

# Only the prefix and the system's types; no user's own types or choices. GIO offers a desktop
# entry only when its command is on the PATH.
mkdir -p "$scratch/data" "$scratch/config" "$scratch/files"
export XDG_DATA_DIRS="$share:/usr/share" XDG_DATA_HOME="$scratch/data" \
    XDG_CONFIG_HOME="$scratch/config" PATH="$prefix/bin:$PATH"
update-mime-database "$share/mime" || fail "update-mime-database failed on the installed types"
files="$scratch/files"
# Encrypted bytes may look like anything; the name alone tells the type.
printf '%%PDF-1.4\n' >"$files/report.vx"
printf 'PK\003\004' >"$files/photos.vxa"
printf 'x' >"$files/REPORT.VX"
printf 'plain text\n' >"$files/notes.txt"

expect_type() { # FILE TYPE
    got=$(gio info -a standard::content-type "$files/$1" | sed -n 's/^ *standard::content-type: //p')
    [ "$got" = "$2" ] || fail "gio gives $1 the type '$got', not $2"
    got=$(LC_ALL=C.UTF-8 "$probe" "$files/$1" | cut -f1)
    [ "$got" = "$2" ] || fail "QMimeDatabase gives $1 the type '$got', not $2"
}
expect_type report.vx application/x-vexlock-encrypted
expect_type photos.vxa application/x-vexlock-archive
expect_type REPORT.VX application/x-vexlock-encrypted
expect_type notes.txt text/plain

# The descriptions, in English and in Russian.
expect_descriptions() { # LOCALE ENCRYPTED ARCHIVE
    got=$(LC_ALL=$1 LANGUAGE= "$probe" "$files/report.vx" "$files/photos.vxa" | cut -f2)
    [ "$got" = "$(printf '%s\n%s' "$2" "$3")" ] || fail "descriptions under $1: $got"
}
expect_descriptions C.UTF-8 "Vexlock encrypted file" "Vexlock encrypted archive"
expect_descriptions ru_RU.UTF-8 "Зашифрованный файл Vexlock" "Зашифрованный архив Vexlock"

# "Open with" lists the program for both types, and a double click opens them with it.
update-desktop-database "$share/applications" || fail "update-desktop-database failed"
for type in application/x-vexlock-encrypted application/x-vexlock-archive; do
    gio mime "$type" | grep -q "^Default application for .*: vexlock\.desktop\$" ||
        fail "GIO knows no program for $type: $(gio mime "$type" 2>&1)"
done

echo "MIME types: all checks passed"
