#!/usr/bin/env bash
# Cross-builds the tree for 32-bit and 64-bit Windows with MinGW-w64 and runs the 64-bit tests
# under Wine. The 32-bit programs are built only: these machines run 64-bit user code only (and
# wine32 must not be installed: /usr/bin/wine would then pick the 32-bit loader for every run).
# The window's tests and one run of the real window need an X server: a virtual one (Xvfb) serves
# the whole test run. Installs what it lacks first (install-deps.sh windows x11). Each test has a
# time limit; a limit for the whole step is the caller's (scripts/test-all.sh runs it under
# `timeout`).
#
# Environment: SPAWNLINK_TEST_LIMIT (seconds per test without a limit of its own, default 120).
set -euo pipefail
ci_name=ci-windows
source "$(dirname "$0")/lib.sh"
root=$lib_root
test_limit=${SPAWNLINK_TEST_LIMIT:-120}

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
# server can linger), each ended by its id. Registered before Xvfb's stop, so that it runs after it.
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  local pid
  for pid in $(wine_prefix_pids); do kill -9 "$pid" 2>/dev/null || true; done
}
at_exit stop_wine
start_xvfb /dev/null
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
