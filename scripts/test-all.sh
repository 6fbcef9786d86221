#!/usr/bin/env bash
# Builds the whole tree three times (plain, AddressSanitizer+UndefinedBehaviorSanitizer,
# ThreadSanitizer) and runs every test with ctest, with a short soak of many runs in the plain
# build; then builds the API reference (failing on any doxygen warning), runs the fuzz targets for
# a bounded time (clang, libFuzzer), checks the window under Xvfb and the Windows builds under
# Wine. Installs missing Debian packages first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh all
# A Shift-JIS locale lets the multibyte search be tested on trail bytes.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.sjis$'; then
  localedef -i ja_JP -f SHIFT_JIS ja_JP.SJIS --no-warnings=ascii || echo "no Shift-JIS locale"
fi

echo "=== source format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

run_variant() {
  local name=$1 sanitize=$2 demo=$3
  local dir=$root/build-test-$name
  echo "=== $name build"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSPAWNLINK_SANITIZE="$sanitize" -DSPAWNLINK_WERROR=ON -DSPAWNLINK_BUILD_DEMO="$demo"
  cmake --build "$dir" -j "$(nproc)"
  echo "=== $name tests"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$dir" --output-on-failure -j 2 --timeout 180
}

run_variant plain "" ON
echo "=== soak"
# 500 short runs of every kind in one host: no line lost, no descriptor, thread or child left.
timeout --kill-after=10 300 "$root/build-test-plain/bin/spawnlink-soak" --runs 500
echo "=== install and consumers"
bash scripts/ci-install.sh
run_variant asan address ON
# Qt itself is not built with ThreadSanitizer, so the window stays out of that build.
run_variant tsan thread OFF

echo "=== API reference"
bash scripts/ci-docs.sh "$root/build-docs"

echo "=== fuzzing"
bash scripts/ci-fuzz.sh "$root/build-fuzz"

echo "=== window under Xvfb"
bash scripts/ci-demo.sh "$root/build-test-plain"
echo "=== Windows builds"
# The step has no time limit of its own: each of its tests has one, and a slow machine only makes
# it longer. What it must not do is hang: a step that has written nothing for `silence` seconds
# (a build writes a line for each target, ctest one for each test) is stopped: told to stop, with
# every process it started, then killed.
silence=900
windows_log=$(mktemp)
windows_status=0
setsid bash scripts/ci-windows.sh > >(tee "$windows_log") 2>&1 &
windows_pid=$!
while kill -0 "$windows_pid" 2>/dev/null; do
  sleep 10
  if (($(date +%s) - $(stat -c %Y "$windows_log") > silence)); then
    echo "test-all: the Windows step wrote nothing for $silence s: stopped" >&2
    kill -TERM -- "-$windows_pid" 2>/dev/null || true
    sleep 30
    kill -KILL -- "-$windows_pid" 2>/dev/null || true
    break
  fi
done
wait "$windows_pid" || windows_status=$?
rm -f "$windows_log"
[ "$windows_status" -eq 0 ] || exit "$windows_status"
echo "=== all tests passed"
