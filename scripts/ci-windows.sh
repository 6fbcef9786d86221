#!/usr/bin/env bash
# Cross-builds the tree for 32-bit and 64-bit Windows with MinGW-w64 and runs the 64-bit tests
# under Wine. The 32-bit programs are built only: these machines run 64-bit user code only (and
# wine32 must not be installed: /usr/bin/wine would then pick the 32-bit loader for every run).
# The window's tests and one run of the real window need an X server: a virtual one (Xvfb) serves
# the whole test run. Installs what it lacks first (install-deps.sh windows x11). The whole step has a time limit, and so has each test.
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

bash "$root/scripts/install-deps.sh" build windows x11
# Wine names its files on the Linux side in the locale's character set: a program started in a
# Japanese UTF-8 locale (the code page 932 tests) needs that locale to be there.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 || echo "ci-windows: no Japanese UTF-8 locale"
fi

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
stop_all() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  stop_wine
}
trap stop_all EXIT
# Xvfb picks a free display and writes its number to the descriptor given.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "ci-windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"
rm -f "$display_file"
wineserver -p
# The prefix and the system's own processes come up before the first test, with nothing of ours
# as their output.
wine wineboot -i </dev/null >/dev/null 2>&1
# The window's face, "ＭＳ Ｐゴシック", drawn with the IPA gothic (otherwise Latin letters show as
# boxes). Windows that Wine leaves unmanaged by a window manager (there is none) close at once
# instead of waiting 2 s each for one; the real program's run below is managed again, so that
# its X window is its client area.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ Ｐゴシック' /t REG_SZ /d IPAPGothic /f \
  </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
# With a display, a crashing child (a test's) would wait on Wine's crash dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  </dev/null >/dev/null 2>&1
started=$(date +%s)
ctest --test-dir "$root/build-w64" --output-on-failure -j 2 --timeout "$test_limit"
echo "=== Windows 64-bit tests passed in $(( $(date +%s) - started )) s"
echo "=== the Windows window under Wine"
wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f </dev/null >/dev/null 2>&1
timeout --kill-after=10 180 bash "$root/scripts/ci-windows-demo.sh" "$root/build-w64"
