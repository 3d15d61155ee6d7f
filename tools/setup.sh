#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, when missing.
set -euo pipefail
packages=(wine wine32:i386 g++-mingw-w64-i686-posix mingw-w64-tools libwine-dev fonts-wine
    gstreamer1.0-plugins-good:i386 libz-mingw-w64-dev cmake ninja-build googletest python3
    clang libclang-rt-14-dev zlib1g-dev clang-format libfftw3-dev xvfb x11-utils x11-apps imagemagick xdotool)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
