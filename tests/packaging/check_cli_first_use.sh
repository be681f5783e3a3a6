#!/bin/sh
# Installs the build into a scratch prefix and uses the installed command line as a new user
# does before the windows ever ran: an empty home, no record yet. It must seed the user's record
# from the installation's default one, as the launcher does, and open with the default password;
# a record that exists is never replaced, and a command line run from the build tree seeds
# nothing.
#   sh tests/packaging/check_cli_first_use.sh BUILD_DIR [CMAKE]
set -eu
. "$(dirname "$0")/install_into_scratch.sh"
cli="$scratch/prefix/bin/vexlock-cli"
password=$(cat "$build/default-password")
mkdir "$scratch/home" "$scratch/work"
cd "$scratch/work"
printf '%s\n' "$password" >pw
printf 'plain bytes' >plain
run() { # HOME, then the command line's arguments
    home=$1
    shift
    env -i HOME="$home" PATH=/usr/bin:/bin LC_ALL=C "$@" --password-file pw
}

run "$scratch/home" "$cli" encrypt plain plain.vx --key-out key ||
    fail "the installed command line refused its first use"
record="$scratch/home/.local/share/vexlock/md5"
[ -f "$record" ] || fail "no record at ~/.local/share/vexlock/md5"
cmp -s "$record" "$scratch/prefix/share/vexlock/md5" || fail "the record is not the default one"
[ "$(stat -c %a "$record")" = 600 ] || fail "the record is not private: $(stat -c %a "$record")"
[ "$(stat -c %a "$(dirname "$record")")" = 700 ] || fail "the record's folder is not private"

# A changed record stays as it is.
printf 'another record' >"$record"
status=0
run "$scratch/home" "$cli" decrypt plain.vx back --key-file key 2>/dev/null || status=$?
[ "$status" = 3 ] || fail "a changed record was not used (exit $status)"
[ "$(cat "$record")" = "another record" ] || fail "an existing record was replaced"

# From the build tree: nothing is seeded, and without a record the gate stays closed.
mkdir "$scratch/home2"
status=0
run "$scratch/home2" "$build/vexlock-cli" encrypt plain other.vx --key-out key2 2>/dev/null ||
    status=$?
[ "$status" = 3 ] || fail "the build tree's command line opened without a record (exit $status)"
[ ! -e "$scratch/home2/.local" ] || fail "the build tree's command line seeded a record"
echo "an installed vexlock-cli works on first use and seeds the user's record once"
