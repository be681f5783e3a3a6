#!/bin/sh
# Installs the build into a scratch prefix, puts a stand-in where the program goes, and runs
# the installed launcher the way a desktop would: checks the per-user folder, that the default
# record is placed the first time only, and that the program starts with the launcher's own
# arguments (the toolkit's options) in the folder it was started from, with the user's umask,
# told where the record is.
#   sh tests/packaging/check_launcher.sh BUILD_DIR [CMAKE]
set -eu
. "$(dirname "$0")/install_into_scratch.sh"
launcher="$scratch/prefix/bin/vexlock"
record="$scratch/prefix/share/vexlock/md5"
[ -x "$launcher" ] || fail "no launcher installed at bin/vexlock"
[ -f "$record" ] || fail "no default record installed at share/vexlock/md5"
program=$(find "$scratch/prefix" -type f -name vexlock ! -path "$launcher" | head -n1)
[ -n "$program" ] || fail "the program itself is not installed"

# The stand-in notes where it ran, how many arguments it got, its record folder and umask, and
# its arguments one a line.
cat >"$program" <<STUB
#!/bin/sh
echo "\$PWD \$# \$VEXLOCK_RECORD_DIR \$(umask)" >"$scratch/ran"
printf '%s\\n' "\$@" >"$scratch/arguments"
STUB
chmod +x "$program"

# Every start comes from this folder, with an ordinary umask.
start="$scratch/start"
mkdir -p "$start"
run() { # HOME XDG_DATA_HOME(or -) ARGS...
    home=$1 xdg=$2
    shift 2
    rm -f "$scratch/ran"
    if [ "$xdg" = - ]; then
        (cd "$start" && umask 022 && env -u XDG_DATA_HOME HOME="$home" "$launcher" "$@")
    else
        (cd "$start" && umask 022 && env HOME="$home" XDG_DATA_HOME="$xdg" "$launcher" "$@")
    fi
}

# A fresh user: the folder is made private and seeded with the default record; the program
# starts where the user was, with the arguments the launcher was given, each unchanged (so the
# toolkit's -style, -platform and -reverse work), with the user's umask, and told where the
# record is.
home="$scratch/home1"
mkdir -p "$home"
run "$home" - -style Fusion -reverse "two words" || fail "launcher failed for a fresh user"
work="$home/.local/share/vexlock"
cmp -s "$record" "$work/md5" || fail "default record not placed in $work"
[ "$(cat "$scratch/ran")" = "$start 4 $work 0022" ] || fail "program ran as '$(cat "$scratch/ran")'"
[ "$(cat "$scratch/arguments")" = "$(printf '%s\n' -style Fusion -reverse "two words")" ] ||
    fail "program got the arguments '$(cat "$scratch/arguments")'"
[ "$(stat -c %a "$work")" = 700 ] || fail "working folder is not private"
[ "$(stat -c %a "$work/md5")" = 600 ] || fail "record is not private"
[ -z "$(find "$work" -name '.md5.*')" ] || fail "a scratch copy of the record was left behind"

# A changed password survives every later start.
printf 'ffffffffffffffffffffffffffffffffabc' >"$work/md5"
run "$home" - || fail "launcher failed for a returning user"
[ "$(cat "$work/md5")" = ffffffffffffffffffffffffffffffffabc ] || fail "existing record overwritten"

# So does a record that is only a link, even a dangling one.
home="$scratch/home2"
mkdir -p "$home/.local/share/vexlock"
ln -s "$scratch/nowhere" "$home/.local/share/vexlock/md5"
run "$home" - || fail "launcher failed beside a dangling record link"
[ "$(readlink "$home/.local/share/vexlock/md5")" = "$scratch/nowhere" ] || fail "record link replaced"
[ ! -e "$scratch/nowhere" ] || fail "wrote through the record link"

# An absolute XDG_DATA_HOME is used; a relative one is ignored.
home="$scratch/home3"
mkdir -p "$home"
run "$home" "$scratch/xdg" || fail "launcher failed with XDG_DATA_HOME"
[ "$(cat "$scratch/ran")" = "$start 0 $scratch/xdg/vexlock 0022" ] || fail "XDG_DATA_HOME not used"
run "$home" relative/data || fail "launcher failed with a relative XDG_DATA_HOME"
[ "$(cat "$scratch/ran")" = "$start 0 $home/.local/share/vexlock 0022" ] ||
    fail "relative XDG_DATA_HOME not ignored"
[ ! -e "$start/relative" ] || fail "made a folder under a relative XDG_DATA_HOME"

# A data folder that cannot be made stops the launcher before the program starts.
: >"$scratch/plainfile"
if run "$home" "$scratch/plainfile/data" 2>/dev/null; then fail "launcher ignored an unusable folder"; fi
[ ! -e "$scratch/ran" ] || fail "program started without a working folder"

echo "launcher: all checks passed"
