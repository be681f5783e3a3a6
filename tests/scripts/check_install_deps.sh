#!/bin/sh
# Runs scripts/install-deps.sh from a folder whose name has a space and quotes, with stand-ins
# for dpkg-query, id, sudo, su and apt-get: as a user without sudo it must name the missing
# packages and print su -c commands that, pasted, run the script and apt-get with the right
# words; with sudo, or as root, it installs them.
#   sh tests/scripts/check_install_deps.sh SOURCE_DIR
set -eu
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

top="$scratch/a b'c \"d\" \$e"
mkdir -p "$top/scripts" "$scratch/bin"
cp "$source_dir/scripts/install-deps.sh" "$top/scripts/"
script="$top/scripts/install-deps.sh"
# Only the tools the script needs, so a sudo of the machine stays out of reach.
for tool in bash grep realpath cat; do ln -s "$(command -v "$tool")" "$scratch/bin/$tool"; done
# cmake and xvfb are missing, everything else is there.
cat >"$scratch/bin/dpkg-query" <<'STUB'
#!/bin/sh
for last; do :; done
case "$last" in cmake | xvfb) exit 1 ;; esac
printf 'install ok installed'
STUB
cat >"$scratch/bin/id" <<'STUB'
#!/bin/sh
echo "$UID_OF_TEST"
STUB
cat >"$scratch/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$LOG"
STUB
cat >"$scratch/bin/sudo" <<'STUB'
#!/bin/sh
echo "sudo $*" >>"$LOG"
STUB
chmod +x "$scratch/bin/"*
export LOG="$scratch/log"

run() { # UID WITH_SUDO ARG...
    uid=$1 with_sudo=$2
    shift 2
    rm -rf "$scratch/path" "$LOG"
    mkdir "$scratch/path"
    for tool in "$scratch/bin/"*; do
        [ "$with_sudo" = yes ] || [ "${tool##*/}" != sudo ] || continue
        ln -s "$tool" "$scratch/path/"
    done
    touch "$LOG"
    status=0
    env PATH="$scratch/path" UID_OF_TEST="$uid" "$scratch/bin/bash" "$script" "$@" \
        >"$scratch/out" 2>&1 || status=$?
}

# A user without sudo: nothing installed, the packages named, exit 1.
for arg in "" --test; do
    missing="cmake${arg:+ xvfb}"
    run 1000 no $arg
    [ "$status" = 1 ] || fail "without sudo ($arg) exited $status"
    [ ! -s "$LOG" ] || fail "without sudo ($arg) ran: $(cat "$LOG")"
    grep -q "missing: $missing\$" "$scratch/out" || fail "missing packages not named: $(cat "$scratch/out")"
    # Each printed su -c line, pasted into a shell, gives root's shell a command; a stand-in su
    # runs it in bash with bash and apt-get noting their words.
    grep '^ *su -c ' "$scratch/out" >"$scratch/su-lines" || fail "no su -c line: $(cat "$scratch/out")"
    [ "$(wc -l <"$scratch/su-lines")" = 2 ] || fail "expected two su -c lines: $(cat "$scratch/out")"
    : >"$LOG"
    while read -r line; do
        (
            su() {
                [ "$1" = -c ] && [ $# = 2 ] || fail "su got $# words: $*"
                "$scratch/bin/bash" -c 'bash() { printf "bash"; printf " [%s]" "$@"; echo; } >>"$LOG"
                    apt-get() { echo "apt-get $*" >>"$LOG"; }
                    '"$2"
            }
            eval "$line"
        ) || fail "pasting '$line' failed"
    done <"$scratch/su-lines"
    want="bash [$script]${arg:+ [$arg]}
apt-get update
apt-get install -y --no-install-recommends $missing"
    [ "$(cat "$LOG")" = "$want" ] || fail "the su -c lines ran
$(cat "$LOG")
in place of
$want"
done

# A user with sudo, and root without it: the missing packages are installed.
run 1000 yes --test
[ "$status" = 0 ] || fail "with sudo exited $status: $(cat "$scratch/out")"
[ "$(cat "$LOG")" = "sudo apt-get update -qq
sudo apt-get install -y -qq --no-install-recommends cmake xvfb" ] || fail "with sudo ran: $(cat "$LOG")"
run 0 no --test
[ "$status" = 0 ] || fail "as root exited $status: $(cat "$scratch/out")"
[ "$(cat "$LOG")" = "apt-get update -qq
apt-get install -y -qq --no-install-recommends cmake xvfb" ] || fail "as root ran: $(cat "$LOG")"
echo "install-deps: every case as expected"
