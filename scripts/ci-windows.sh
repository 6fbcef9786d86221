#!/usr/bin/env bash
# Cross-builds the tree for 32-bit and 64-bit Windows with MinGW-w64 and runs the 64-bit tests
# under Wine. The 32-bit programs are built only: these machines run 64-bit user code only (and
# wine32 must not be installed: /usr/bin/wine would then pick the 32-bit loader for every run).
# Installs what it lacks first (install-deps.sh windows). The whole step has a time limit, and so has each test.
#
# Environment: SPAWNLINK_WINDOWS_STEP_LIMIT (seconds, default 1800), SPAWNLINK_TEST_LIMIT (seconds
# per test without a limit of its own, default 120).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
step_limit=${SPAWNLINK_WINDOWS_STEP_LIMIT:-1800}
test_limit=${SPAWNLINK_TEST_LIMIT:-120}

if [ -z "${SPAWNLINK_WINDOWS_STEP:-}" ]; then
  # Run the step again under a time limit; on expiry it is told to stop, then killed.
  export SPAWNLINK_WINDOWS_STEP=1
  status=0
  timeout --kill-after=30 "$step_limit" bash "$0" "$@" || status=$?
  [ "$status" -eq 124 ] && echo "ci-windows: the step took longer than ${step_limit} s" >&2
  exit "$status"
fi

bash "$root/scripts/install-deps.sh" build windows

build() {
  local arch=$1 dir=$2
  echo "=== Windows $arch build"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-$arch.cmake" -DSPAWNLINK_WERROR=ON
  cmake --build "$dir" -j "$(nproc)"
}

build x86_64 "$root/build-w64"
build i686 "$root/build-w32"

echo "=== Windows 64-bit tests under Wine"
export WINEPREFIX="$root/build-w64/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# One server for the whole run (each program then starts in a fraction of a second), stopped on
# every way out of here, with any process of this prefix that outlives it (one cut off from the
# server can linger), each ended by its id.
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  local env pid
  for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    if grep -qxzF "WINEPREFIX=$WINEPREFIX" "$env" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
  done
}
trap stop_wine EXIT
wineserver -p
# The prefix and the system's own processes come up before the first test, with nothing of ours
# as their output.
wine wineboot -i </dev/null >/dev/null 2>&1
started=$(date +%s)
ctest --test-dir "$root/build-w64" --output-on-failure -j 2 --timeout "$test_limit"
echo "=== Windows 64-bit tests passed in $(( $(date +%s) - started )) s"
