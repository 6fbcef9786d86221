#!/usr/bin/env bash
# Installs the Debian packages that the named groups need, when some are missing; the only script
# here that calls apt-get. As root, or through sudo.
#
# Usage: install-deps.sh [GROUP...]   (default: build window)
#   build    the compiler and CMake: the libraries, the console, stdio.exe
#   window   Qt 6 Widgets and a Japanese font, for the window
#   test     GoogleTest, the Shift-JIS locale's tools, clang-format, pkg-config (the consumers),
#            libuv (a host of the scale benchmark)
#   x11      a virtual X server and the tools that drive the real window on it and picture it
#   windows  the MinGW-w64 cross-compilers, Wine, and the Japanese font the window maps its face to
#   fuzz     clang with libFuzzer and the sanitizer runtimes
#   docs     Doxygen
#   all      every group above
set -euo pipefail
[ $# -eq 0 ] && set -- build window
packages=()
for group in "$@"; do
  case $group in
    build) packages+=(cmake ninja-build g++) ;;
    window) packages+=(qt6-base-dev fonts-ipafont-gothic) ;;
    test) packages+=(libgtest-dev locales clang-format pkg-config libuv1-dev) ;;
    x11) packages+=(xvfb xauth x11-utils xdotool procps imagemagick) ;;
    windows) packages+=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64
                        fonts-ipafont-gothic locales) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    docs) packages+=(doxygen) ;;
    all) set -- build window test x11 windows fuzz docs; exec bash "$0" "$@" ;;
    *) echo "install-deps: unknown group $group" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
