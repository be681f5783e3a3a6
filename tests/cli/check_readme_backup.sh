#!/bin/sh
# Runs the backup script of the README as a user who copied it runs it, as another user than
# root so that permission bits count: a run makes a copy and a key that only the user can
# read, a second run the same day replaces that pair, and a run that fails (no such folder, a
# file tar cannot read, a wrong password) ends with a non-zero status, leaves the earlier pair
# byte for byte as it was and no other file.
#   sh tests/cli/check_readme_backup.sh README VEXLOCK_CLI
set -eu
readme=$1
cli=$(realpath "$2")
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
scratch=$(mktemp -d)
trap 'chmod -R u+rwX "$scratch"; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

# The script as the README shows it: the indented block that begins with its #! line.
script="$scratch/backup.sh"
awk '/^    #!\/usr\/bin\/env bash$/ { on = 1 }
     on && !/^    / { exit }
     on { sub(/^    /, ""); print }' "$readme" >"$script"
grep -q 'vexlock-cli encrypt' "$script" || fail "no backup script in $readme"

# The user's home: the program's record, the password file, a folder to back up; on the PATH
# vexlock-cli, and a date that does not turn at midnight during the test.
home="$scratch/home"
bin="$scratch/bin"
mkdir -p "$home/.config" "$home/.local/share/vexlock" "$home/Документы/папка" "$bin"
ln -s "$cli" "$bin/vexlock-cli"
printf '#!/bin/sh\necho 2026-12-15\n' >"$bin/date"
chmod 755 "$bin/date"
printf '%sabc' "$(printf 'secret' | md5sum | cut -c1-32)" >"$home/.local/share/vexlock/md5"
printf 'secret\n' >"$home/.config/vexlock-password"
chmod 600 "$home/.config/vexlock-password"
printf 'first\n' >"$home/Документы/отчёт.txt"
head -c 300000 /dev/urandom >"$home/Документы/папка/data.bin"
as_user=""
if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$home"
    as_user="runuser -u nobody --"
fi

copies="$home/Backups"
keys="$home/.local/share/vexlock-keys"
copy="$copies/backup-2026-12-15.tar.vx"
key="$keys/backup-2026-12-15.key"

# Runs the script from the home folder under an ordinary umask, with a bare environment.
backup() {
    (cd "$home" && $as_user sh -c 'umask 022 && exec "$@"' sh env -i HOME="$home" \
        PATH="$bin:/usr/bin:/bin" LC_ALL=C.UTF-8 bash "$script" "$@") >"$scratch/said" 2>&1
}

# The folders hold the day's copy and key and nothing else, all of it the user's alone.
pair_only() {
    [ "$(ls -A "$copies")" = "${copy##*/}" ] || fail "$1: the copies' folder holds $(ls -A "$copies")"
    [ "$(ls -A "$keys")" = "${key##*/}" ] || fail "$1: the keys' folder holds $(ls -A "$keys")"
    for f in "$copies" "$keys"; do
        [ "$(stat -c %a "$f")" = 700 ] || fail "$1: $f has mode $(stat -c %a "$f")"
    done
    for f in "$copy" "$key"; do
        [ "$(stat -c %a "$f")" = 600 ] || fail "$1: $f has mode $(stat -c %a "$f")"
    done
}

# The copy, decrypted with its key, is the folder as it is now.
restores() {
    rm -rf "$scratch/restored"
    mkdir "$scratch/restored"
    "$cli" decrypt "$copy" - --key-file "$key" --password-file "$home/.config/vexlock-password" \
        --record "$home/.local/share/vexlock/md5" --quiet | tar -x -C "$scratch/restored" ||
        fail "$1: the copy does not decrypt to a tar archive"
    diff -r "$home/Документы" "$scratch/restored" >/dev/null || fail "$1: the copy is not the folder"
}

backup "$home/Документы" || fail "first run failed: $(cat "$scratch/said")"
pair_only "first run"
restores "first run"

printf 'second\n' >"$home/Документы/отчёт.txt"
backup "$home/Документы" || fail "second run failed: $(cat "$scratch/said")"
pair_only "second run"
restores "second run"
cp "$copy" "$scratch/copy.before"
cp "$key" "$scratch/key.before"

# Each way to fail, then what it must leave: the earlier pair as it was, nothing new.
printf 'third\n' >"$home/Документы/отчёт.txt"
for case in "no such folder" "a file tar cannot read" "a wrong password"; do
    folder="$home/Документы"
    case $case in
    "no such folder") folder="$home/Documents" ;;
    "a file tar cannot read") chmod 000 "$home/Документы/папка/data.bin" ;;
    "a wrong password") printf 'wrong\n' >"$home/.config/vexlock-password" ;;
    esac
    if backup "$folder"; then
        fail "$case: the script exited 0"
    fi
    chmod 644 "$home/Документы/папка/data.bin"
    printf 'secret\n' >"$home/.config/vexlock-password"
    cmp -s "$copy" "$scratch/copy.before" || fail "$case: the earlier copy was replaced"
    cmp -s "$key" "$scratch/key.before" || fail "$case: the earlier key was replaced"
    pair_only "$case"
done
echo "README backup script: runs, replaces, and fails without harm"
