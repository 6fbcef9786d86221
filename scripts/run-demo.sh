#!/usr/bin/env bash
# Builds the Qt window and opens it, with stdio.exe (the sample child) beside it as its default
# program. Installs the Debian packages it lacks first (as root, or through sudo).
#
#   scripts/run-demo.sh            build into ./build and open the window
#   BUILD_DIR=DIR scripts/run-demo.sh
#
# The window needs a display (X11 or Wayland). Without one it is still built, and the script says
# how to go on: under Xvfb (xvfb-run -a build/bin/spawnlink-demo) or with the terminal front end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh" build window

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPAWNLINK_BUILD_DEMO=ON
cmake --build "$build" -j "$(nproc)" --target spawnlink-demo spawnlink-console stdio.exe

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
  cat >&2 <<MSG
The window is built ($build/bin/spawnlink-demo), but there is no display to open it on.
  Under a virtual X server:   xvfb-run -a $build/bin/spawnlink-demo
  Or the terminal front end:  $build/bin/spawnlink-console stdio.exe
MSG
  exit 2
fi
exec "$build/bin/spawnlink-demo"
