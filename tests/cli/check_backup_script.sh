#!/bin/sh
# Runs a backup script as a user who copied it runs it: the README's (which takes the folder
# to back up) or a manual page's example (which names its own), as another user than root so
# that permission bits count. A run makes a copy and a key that only the user can read, a
# second run the same day replaces that pair, and a run that fails or is stopped (no such
# folder, a file tar cannot read, a wrong or missing password, another run, a stop during the
# pipe) ends with a non-zero status, leaves the earlier pair byte for byte as it was and no
# other file; a stop as the pair moves in place lets both moves end.
#   sh tests/cli/check_backup_script.sh README.md|PAGE.1 VEXLOCK_CLI
set -eu
source=$1
cli=$(realpath "$2")
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
scratch=$(mktemp -d)
trap 'chmod -R u+rwX "$scratch"; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

# The script as the source shows it: in the README the indented block that begins with its #!
# line, in a manual page the example that follows "pipefail", its roff escapes undone.
script="$scratch/backup.sh"
case $source in
*.md)
    awk '/^    #!\/usr\/bin\/env bash$/ { on = 1 }
         on && !/^    / { exit }
         on { sub(/^    /, ""); print }' "$source" >"$script"
    ;;
*)
    awk '/pipefail/ { seen = 1 }
         seen && /^\.fi$/ { exit }
         on { print }
         seen && /^\.nf$/ { on = 1 }' "$source" | sed 's/\\-/-/g; s/\\e/\\/g' >"$script"
    ;;
esac
grep -q 'vexlock-cli encrypt' "$script" || fail "no backup script in $source"
grep -q '^mv .*\.tar\.vx"*$' "$script" || fail "the backup script in $source is cut short"

# What the script backs up and where it puts the pair. The README's takes the folder and names
# the pair after it; a manual page's backs up ~/FOLDER into ~/Backups, its key into ~/KEYS.
home="$scratch/home"
if [ "${source##*.}" = md ]; then
    folder="$home/Документы"
    password="$home/.config/vexlock-password"
    copies="$home/Backups"
    keys="$home/.local/share/vexlock-keys"
    copy="$copies/Документы-2026-12-15.tar.vx"
    key="$keys/Документы-2026-12-15.key"
else
    folder="$home/$(sed -n 's|^tar -C ~/\([^ ]*\) .*|\1|p' "$script")"
    password="$home/$(sed -n 's|.*--password-file ~/\([^ ]*\) .*|\1|p' "$script")"
    copies="$home/Backups"
    keys="$home/$(sed -n 's|.*--key-out ~/\([^/]*\)/.*|\1|p' "$script")"
    copy="$copies/backup.tar.vx"
    key="$keys/backup.key"
fi

# The user's home: the program's record, the password file, the folder to back up; on the
# PATH vexlock-cli, and a date that does not turn at midnight during the test. Each case may
# put its own tar or mv before them.
bin="$scratch/bin"
stubs="$scratch/stubs"
marks="$scratch/marks"
mkdir -p "$home/.local/share/vexlock" "${password%/*}" "$folder/папка" "$bin" "$stubs" "$marks"
chmod 777 "$marks"
ln -s "$cli" "$bin/vexlock-cli"
printf '#!/bin/sh\necho 2026-12-15\n' >"$bin/date"
chmod 755 "$bin/date"
printf '%sabc' "$(printf 'secret' | md5sum | cut -c1-32)" >"$home/.local/share/vexlock/md5"
printf 'secret\n' >"$password"
chmod 600 "$password"
printf 'first\n' >"$folder/отчёт.txt"
head -c 300000 /dev/urandom >"$folder/папка/data.bin"
as_user=""
if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$home"
    as_user="runuser -u nobody --"
fi
real_tar=$(command -v tar)
real_mv=$(command -v mv)

# Runs the script from the home folder under an ordinary umask, with a bare environment, in a
# process group of its own (as a terminal runs it). Its status goes to "$scratch/status"; the
# pipe to cat ends only when every process of the run has ended, one the script left behind
# too.
backup() {
    {
        status=0
        (cd "$home" && $as_user sh -c 'umask 022 && exec "$@"' sh env -i HOME="$home" \
            PATH="$stubs:$bin:/usr/bin:/bin" LC_ALL=C.UTF-8 setsid -w bash "$script" "$@") ||
            status=$?
        echo "$status" >"$scratch/status"
    } 2>&1 | cat >"$scratch/said"
    return "$(cat "$scratch/status")"
}

# A tar or mv of the case's own, which stops the run with a signal as it starts (once) and
# then does its job: "script" sends it to the script alone, "group" to the whole run, as
# Ctrl-C does.
stopping() {
    program=$1 real=$2 signal=$3 whom=$4
    # shellcheck disable=SC2016 # the stub's own $PPID: the script that runs it
    target='$PPID'
    [ "$whom" = group ] && target=0
    cat >"$stubs/$program" <<EOF
#!/bin/sh
if mkdir "$marks/$program" 2>/dev/null; then
    kill -s $signal $target
fi
exec "$real" "\$@"
EOF
    chmod 755 "$stubs/$program"
}

# The folders hold the day's copy and key (and the lock) and nothing else, all of it the
# user's alone.
pair_only() {
    [ "$(ls -A "$copies")" = "${copy##*/}" ] || fail "$1: the copies' folder holds $(ls -A "$copies")"
    # shellcheck disable=SC2010 # the names are the script's own
    [ "$(ls -A "$keys" | grep -vx .lock)" = "${key##*/}" ] ||
        fail "$1: the keys' folder holds $(ls -A "$keys")"
    for f in "$copies" "$keys"; do
        [ "$(stat -c %a "$f")" = 700 ] || fail "$1: $f has mode $(stat -c %a "$f")"
    done
    for f in "$copy" "$key" "$keys/.lock"; do
        [ "$(stat -c %a "$f")" = 600 ] || fail "$1: $f has mode $(stat -c %a "$f")"
    done
}

# The copy, decrypted with its key, is the folder as it is now.
restores() {
    rm -rf "$scratch/restored"
    mkdir "$scratch/restored"
    "$cli" decrypt "$copy" - --key-file "$key" --password-file "$password" \
        --record "$home/.local/share/vexlock/md5" --quiet | tar -x -C "$scratch/restored" ||
        fail "$1: the copy does not decrypt to a tar archive"
    diff -r "$folder" "$scratch/restored" >/dev/null || fail "$1: the copy is not the folder"
}

backup "$folder" || fail "first run failed: $(cat "$scratch/said")"
pair_only "first run"
restores "first run"

printf 'second\n' >"$folder/отчёт.txt"
backup "$folder" || fail "second run failed: $(cat "$scratch/said")"
pair_only "second run"
restores "second run"
cp "$copy" "$scratch/copy.before"
cp "$key" "$scratch/key.before"

# Each way to fail, then what it must leave: the earlier pair as it was, nothing new.
printf 'third\n' >"$folder/отчёт.txt"
cases="no such folder|a file tar cannot read|a wrong password|no password file|another run"
cases="$cases|TERM during the pipe|Ctrl-C during the pipe"
[ "${source##*.}" = md ] && cases="$cases|the folder holds the copies"
IFS='|'
for case in $cases; do
    unset IFS
    named=$folder
    case $case in
    "no such folder") mv "$folder" "$scratch/away" ;;
    "a file tar cannot read") chmod 000 "$folder/папка/data.bin" ;;
    "a wrong password") printf 'wrong\n' >"$password" ;;
    "no password file") mv "$password" "$scratch/password" ;;
    "the folder holds the copies") named=$home ;;
    "another run") exec 8>>"$keys/.lock" && flock 8 ;;
    "TERM during the pipe") stopping tar "$real_tar" TERM script ;;
    "Ctrl-C during the pipe") stopping tar "$real_tar" INT group ;;
    esac
    if backup "$named"; then
        fail "$case: the script exited 0"
    fi
    if [ "$case" = "the folder holds the copies" ]; then
        grep -q "holds $copies" "$scratch/said" || fail "$case: $(cat "$scratch/said")"
    fi
    exec 8>&-
    rm -rf "${stubs:?}"/* "${marks:?}"/*
    if [ -e "$scratch/away" ]; then mv "$scratch/away" "$folder"; fi
    chmod 644 "$folder/папка/data.bin"
    if [ -e "$scratch/password" ]; then mv "$scratch/password" "$password"; fi
    printf 'secret\n' >"$password"
    cmp -s "$copy" "$scratch/copy.before" || fail "$case: the earlier copy was replaced"
    cmp -s "$key" "$scratch/key.before" || fail "$case: the earlier key was replaced"
    pair_only "$case"
done

# A stop as the key moves in place: both moves end, and the new pair is whole.
for case in "TERM" "Ctrl-C"; do
    printf '%s\n' "$case" >"$folder/отчёт.txt"
    case $case in
    "TERM") stopping mv "$real_mv" TERM script ;;
    "Ctrl-C") stopping mv "$real_mv" INT group ;;
    esac
    backup "$folder" || fail "$case as the key moves: $(cat "$scratch/said")"
    rm -rf "${stubs:?}"/* "${marks:?}"/*
    pair_only "$case as the key moves"
    restores "$case as the key moves"
done

# What a killed run left, readable by others, is neither in the way nor handed on.
if [ "${source##*.}" = md ]; then
    stale_copy="$copies/.${copy##*/}.new"
    stale_key="$keys/.${key##*/}.new"
else
    stale_copy="$copy.new"
    stale_key="$key.new"
fi
printf 'stale\n' >"$stale_copy"
printf 'stale\n' >"$stale_key"
chmod 644 "$stale_copy" "$stale_key"
[ -z "$as_user" ] || chown nobody:nogroup "$stale_copy" "$stale_key"
printf 'after a kill\n' >"$folder/отчёт.txt"
backup "$folder" || fail "after a killed run: $(cat "$scratch/said")"
pair_only "after a killed run"
restores "after a killed run"

# The README's script gives another folder the same day a pair of its own.
if [ "${source##*.}" = md ]; then
    mkdir "$home/Музыка"
    printf 'music\n' >"$home/Музыка/песня.txt"
    [ -z "$as_user" ] || chown -R nobody:nogroup "$home/Музыка"
    backup "$home/Музыка" || fail "another folder: $(cat "$scratch/said")"
    if [ ! -e "$copies/Музыка-2026-12-15.tar.vx" ] || [ ! -e "$keys/Музыка-2026-12-15.key" ]; then
        fail "another folder: no pair of its own"
    fi
    restores "another folder"
fi
echo "backup script of $source: runs, replaces, and fails or stops without harm"
