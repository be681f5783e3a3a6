#!/usr/bin/env bash
# Installs what building, running and testing Vexlock 2 need, from Debian 12's packages.
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    fonts-dejavu-core
)
if [ "${1:-}" = "--test" ]; then
    packages+=(xvfb xauth xdotool xclip x11-utils imagemagick clang clang-format libclang-rt-14-dev
               appstream desktop-file-utils dpkg-dev file python3 strace e2fsprogs mount
               bash-completion groff-base
               lintian man-db qt6ct zsh fish libglib2.0-bin shared-mime-info
               diffoscope-minimal bindfs exfat-fuse exfatprogs)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            # su -c takes one word: the script's path is quoted for root's shell, and that
            # command again, in single quotes, for the user's, so a path with spaces or
            # quotes pastes as it is.
            script=$(printf 'bash %q%s' "$(realpath "$0")" "${1:+ $1}")
            script=${script//\'/\'\\\'\'}
            command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
            cat >&2 <<MESSAGE
install-deps: these packages are missing: ${missing[*]}
install-deps: installing them needs root, and sudo is not installed. Run this script as root:
    su -c '$script'
or install them yourself:
    su -c '$command'
MESSAGE
            exit 1
        fi
        SUDO="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
