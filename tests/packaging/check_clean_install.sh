#!/bin/bash
# Installs the Debian package into a fresh Debian 12 (bookworm) root and starts it there the
# way a new user would: only the package's declared dependencies come with it, the launcher
# must seed the default password record, and the program must stay up with its main window
# on an X server. A manual check: it needs root, debootstrap and the Debian mirror, and takes
# a few minutes.
#   sudo bash tests/packaging/check_clean_install.sh [--keep] [--no-recommends] [--mirror URL]
#                                                    [--out DIR] [--build DIR] path/to/vexlock_*.deb
# --keep           leave the root in place (its path is printed) instead of deleting it
# --no-recommends  install the package with --no-install-recommends: Depends alone must do
# --mirror URL     Debian mirror; by default the one apt on this machine uses
# --out DIR        where the screenshot and logs go; by default the folder of the package
# --build DIR      the build folder that made the package, whose default-password the record
#                  must hold; by default the folder of the package (cpack writes it there)
# shellcheck disable=SC2016  # $ in single quotes is meant for dpkg-query and the root's shell
set -euo pipefail

keep=no
recommends=yes
mirror=
out=
build=
while [ $# -gt 0 ]; do
    case "$1" in
    --keep) keep=yes ;;
    --no-recommends) recommends=no ;;
    --mirror) mirror=${2:?--mirror needs a URL}; shift ;;
    --out) out=${2:?--out needs a folder}; shift ;;
    --build) build=${2:?--build needs a folder}; shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
    shift
done
[ $# -eq 1 ] || { sed -n '7,8p' "$0" >&2; exit 2; }
deb=$(readlink -f "$1")
[ -f "$deb" ] || { echo "no such package: $1" >&2; exit 2; }
build=${build:-$(dirname "$deb")}
[ -f "$build/default-password" ] || { echo "no $build/default-password; pass --build BUILD_DIR" >&2; exit 2; }
password=$(cat "$build/default-password")
[ "$(id -u)" = 0 ] || { echo "must run as root (debootstrap, chroot, mounts)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "debootstrap is not installed (apt-get install debootstrap)" >&2; exit 2; }
out=$(readlink -f "${out:-$(dirname "$deb")}")
mkdir -p "$out"

# The mirror apt already uses here: deb822 "URIs:" lines and one-line "deb" entries.
apt_uris() {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
        2>/dev/null | sed -n -e 's/^[[:space:]]*URIs:[[:space:]]*//p' \
        -e 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p' \
        | tr -s '[:blank:]' '\n'
}
if [ -z "$mirror" ]; then
    mirror=$(apt_uris | grep -E '/debian/?$' | head -n1 || true)
    [ -n "$mirror" ] || { echo "no Debian mirror in apt's sources; pass --mirror URL" >&2; exit 2; }
fi
security=$(apt_uris | grep -E '/debian-security/?$' | head -n1 || true)

root=$(mktemp -d /var/tmp/vexlock-clean-install.XXXXXX)
chmod 755 "$root" # the users inside must reach its /
mounted=()

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() { echo "== $*"; }

in_root() { # runs a command in the root as root with a clean environment
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
as_user() { # USER COMMAND...: runs in the root as that user, with only a login's environment
    local user=$1
    shift
    chroot --userspec="$user:$user" "$root" /usr/bin/env -i HOME="/home/$user" USER="$user" \
        LOGNAME="$user" SHELL=/bin/sh PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
}

cleanup() {
    local status=$? pid p i
    trap - EXIT INT TERM
    # Whatever still runs inside the root (an X server left by a failed step) was started here.
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] || continue
        pid=${p#/proc/}
        kill "$pid" 2>/dev/null || true
    done
    sleep 1
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" ||
            echo "could not unmount ${mounted[$i]}" >&2
    done
    if [ "$keep" = yes ]; then
        echo "root kept at $root"
    elif grep -q " $root/" /proc/mounts; then
        # Never delete through a mount that is still there (it could be the host's /dev).
        echo "something is still mounted under $root: left in place" >&2
        status=1
    else
        rm -rf --one-file-system "$root"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mount_in() { # TYPE-OR-BIND SOURCE TARGET
    mkdir -p "$root$3"
    if [ "$1" = bind ]; then
        mount --bind "$2" "$root$3"
    else
        mount -t "$1" "$2" "$root$3"
    fi
    mounted+=("$root$3")
}

step "debootstrap bookworm (minbase) from $mirror into $root"
start=$(date +%s)
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$out/debootstrap.log" 2>&1 ||
    fail "debootstrap failed; see $out/debootstrap.log"
debootstrap_s=$(($(date +%s) - start))
echo "debootstrap took ${debootstrap_s}s"

mount_in proc proc /proc
mount_in sysfs sysfs /sys
mount_in bind /dev /dev
mount_in bind /dev/pts /dev/pts
mount_in tmpfs tmpfs /dev/shm

# A clean system as users get it: updates and security too; no services start in the root.
{
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    [ -z "$security" ] || echo "deb $security bookworm-security main"
} >"$root/etc/apt/sources.list"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
in_root apt-get update -q >"$out/apt.log" 2>&1 || fail "apt-get update failed; see $out/apt.log"

step "install $(basename "$deb") with apt (recommends: $recommends)"
cp "$deb" "$root/root/"
before=$(in_root dpkg-query -W -f '${binary:Package}\n' | sort)
extra=()
[ "$recommends" = yes ] || extra=(--no-install-recommends)
in_root sh -c "cd /root && apt-get install -y ${extra[*]} ./$(basename "$deb")" >>"$out/apt.log" 2>&1 || fail "the package did not install; see $out/apt.log"
after=$(in_root dpkg-query -W -f '${binary:Package}\n' | sort)
added=$(comm -13 <(echo "$before") <(echo "$after"))
[ "$(in_root dpkg-query -W -f '${db:Status-Status}' vexlock)" = installed ] ||
    fail "vexlock is not in the installed state"
echo "declared Depends: $(in_root dpkg-query -W -f '${Depends}' vexlock)"
echo "declared Recommends: $(in_root dpkg-query -W -f '${Recommends}' vexlock)"
echo "vexlock Installed-Size: $(in_root dpkg-query -W -f '${Installed-Size}' vexlock) KiB"
echo "packages added with it: $(echo "$added" | wc -l)," \
    "$(grep -o 'After this operation, .* disk space will be used' "$out/apt.log" | tail -n1)"

for f in /usr/bin/vexlock /usr/libexec/vexlock/vexlock /usr/share/vexlock/md5 \
    /usr/share/applications/vexlock.desktop /usr/share/metainfo/io.github.vexlock.vexlock.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/vexlock.svg; do
    [ -e "$root$f" ] || fail "$f is not installed"
done

step "libraries of the program and of the X platform plugin (before any tool is added)"
qtplugins=$(in_root sh -c 'ls -d /usr/lib/*/qt6/plugins' | head -n1)
[ -f "$root$qtplugins/platforms/libqxcb.so" ] || fail "the xcb platform plugin is not installed"
echo "xcb platform plugin from: $(in_root dpkg -S "$qtplugins/platforms/libqxcb.so" | cut -d: -f1)"
for lib in /usr/libexec/vexlock/vexlock "$qtplugins/platforms/libqxcb.so" \
    "$(in_root sh -c 'ls /usr/lib/*/libQt6XcbQpa.so.6' | head -n1)"; do
    missing=$(in_root ldd "$lib" | grep 'not found' || true)
    [ -z "$missing" ] || fail "$lib lacks libraries:"$'\n'"$missing"
done
echo "all libraries found"

# The expected record: MD5 of the default password, then three filler letters a-z.
expected_digest=$(printf %s "$password" | md5sum | cut -c1-32)
check_record() { # USER
    local home="$root/home/$1" record uid
    record="$home/.local/share/vexlock/md5"
    [ -f "$record" ] || fail "$1: the launcher did not create ~/.local/share/vexlock/md5"
    [ "$(stat -c %s "$record")" = 35 ] || fail "$1: the record is $(stat -c %s "$record") bytes, not 35"
    head -c 32 "$record" | grep -qx "$expected_digest" || fail "$1: the record is not the default password's"
    tail -c 3 "$record" | grep -qx '[a-z][a-z][a-z]' || fail "$1: the record does not end in three letters a-z"
    cmp -s "$record" "$root/usr/share/vexlock/md5" || fail "$1: the record differs from the installed one"
    uid=$(in_root id -u "$1") # the root's own user, unknown to this machine's passwd
    [ "$(stat -c %u:%a "$record")" = "$uid:600" ] || fail "$1: record owner:mode $(stat -c %u:%a "$record")"
    [ "$(stat -c %u:%a "$(dirname "$record")")" = "$uid:700" ] || fail "$1: working folder is not private"
    echo "$1: record $(cat "$record") (35 bytes, default password $password)"
}

# A first start on the declared dependencies alone: no X server yet, so offscreen.
step "first start offscreen, before any tool is installed"
in_root useradd -m -s /bin/sh vxoffscreen
as_user vxoffscreen QT_QPA_PLATFORM=offscreen sh -c \
    'vexlock >"$HOME/program.log" 2>&1 & pid=$!; sleep 4
     if kill -0 $pid; then echo alive; kill $pid; else wait $pid; echo "exited $?"; fi' \
    >"$out/offscreen.txt" 2>&1 || true
[ "$(head -n1 "$out/offscreen.txt")" = alive ] ||
    fail "the program did not stay up offscreen: $(cat "$out/offscreen.txt" "$root/home/vxoffscreen/program.log")"
check_record vxoffscreen
# The toolkit's Russian texts come with the declared dependencies; the program says so if not.
! grep -q 'qtbase_ru' "$root/home/vxoffscreen/program.log" ||
    fail "the toolkit's Russian translation is missing: $(cat "$root/home/vxoffscreen/program.log")"

# Tools for the check only, added after the package so they cannot stand in for its
# dependencies: an X server, a window finder and a screen grabber.
step "install check tools into the root: xvfb xauth xdotool x11-apps"
in_root apt-get install -y --no-install-recommends xvfb xauth xdotool x11-apps >>"$out/apt.log" 2>&1 ||
    fail "the check tools did not install; see $out/apt.log"

step "start the installed launcher as a new user on Xvfb"
in_root useradd -m -s /bin/sh vxuser
cat >"$root/home/vxuser/run-check.sh" <<'EOF'
#!/bin/sh
# Runs under xvfb-run: starts the launcher, finds its window, photographs the screen.
vexlock >"$HOME/program.log" 2>&1 &
pid=$!
win=
i=0
while [ $i -lt 40 ] && kill -0 $pid 2>/dev/null; do
    win=$(xdotool search --onlyvisible --name '^Vexlock 2$' 2>/dev/null | head -n1)
    [ -n "$win" ] && break
    sleep 0.5
    i=$((i + 1))
done
# The program is an event loop: it must still be there a few seconds later.
sleep 4
if kill -0 $pid 2>/dev/null; then echo "alive=yes"; else echo "alive=no"; fi
echo "pid=$pid"
echo "exe=$(readlink /proc/$pid/exe)"
echo "window=$win"
if [ -n "$win" ]; then
    echo "window_pid=$(xdotool getwindowpid "$win")"
    echo "geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')"
fi
xwd -root -silent >"$HOME/screen.xwd"
kill $pid 2>/dev/null
wait $pid 2>/dev/null
exit 0
EOF
chmod 755 "$root/home/vxuser/run-check.sh"
# The root shares this machine's abstract sockets, so take a display number free on both sides.
display=150
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ] ||
    grep -q "@/tmp/.X11-unix/X$display\$" /proc/net/unix; do
    display=$((display + 1))
done
as_user vxuser xvfb-run -n "$display" -s '-screen 0 1024x768x24' /home/vxuser/run-check.sh \
    >"$out/xvfb.txt" 2>&1 || fail "xvfb-run failed: $(cat "$out/xvfb.txt")"
cp "$root/home/vxuser/program.log" "$out/program.log"
value() { sed -n "s/^$1=//p" "$out/xvfb.txt" | tail -n1; }
[ "$(value alive)" = yes ] || fail "the program did not stay up on X; its output: $(cat "$out/program.log")"
[ "$(value exe)" = /usr/libexec/vexlock/vexlock ] || fail "the running process is '$(value exe)'"
[ -n "$(value window)" ] || fail "no visible window named 'Vexlock 2'"
[ "$(value window_pid)" = "$(value pid)" ] || fail "the window 'Vexlock 2' belongs to another process"
echo "window 'Vexlock 2' shown, geometry $(value geometry)"
check_record vxuser

shot="$out/clean-install.png"
if command -v convert >/dev/null; then
    convert "xwd:$root/home/vxuser/screen.xwd" "$shot"
else
    shot="$out/clean-install.xwd"
    cp "$root/home/vxuser/screen.xwd" "$shot"
fi
echo "screenshot: $shot"

step "validate the installed desktop entry and metainfo"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/vexlock.desktop" ||
        fail "desktop-file-validate rejected the desktop entry"
    echo "desktop entry valid"
else
    echo "desktop-file-validate is not installed here: skipped"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.vexlock.vexlock.metainfo.xml" ||
        fail "appstreamcli rejected the metainfo"
else
    echo "appstreamcli is not installed here: skipped"
fi

echo "clean install: all checks passed"
