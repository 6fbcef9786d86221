#!/usr/bin/env bash
# Starts the real window once on a virtual X server (Xvfb, Qt's xcb platform) and checks that it
# shows at its place and size, runs its default child stdio.exe when "実行" is clicked, and quits
# cleanly, with the child gone, when "終了" is clicked during that run.
#
#   scripts/ci-demo.sh BUILD_DIR      (the build's bin folder holds spawnlink-demo and stdio.exe)
#
# Installs what it lacks first (install-deps.sh x11: Xvfb, xwininfo, xdotool, pgrep).
set -euo pipefail
build=${1:?usage: ci-demo.sh BUILD_DIR}
bin=$(cd "$build/bin" && pwd)
demo=$bin/spawnlink-demo
[[ -x $demo && -x $bin/stdio.exe ]] || { echo "ci-demo: $demo or stdio.exe missing" >&2; exit 2; }

bash "$(dirname "$0")/install-deps.sh" x11

work=$(mktemp -d)
chmod 700 "$work"
xvfb_pid=
demo_pid=
cleanup() {
  [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "ci-demo: FAILED: $*" >&2
  [[ -f $work/demo.log ]] && sed 's/^/  demo: /' "$work/demo.log" >&2
  exit 1
}

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds or the time is up.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# Xvfb picks a free display and writes its number to the descriptor given.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
echo "ci-demo: Xvfb on $DISPLAY"

XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb "$demo" >"$work/demo.log" 2>&1 &
demo_pid=$!

viewable() { xwininfo -name Form1 2>/dev/null | grep -q 'Map State: IsViewable'; }
wait_for 30 viewable || fail "the window Form1 did not show"
info=$(xwininfo -name Form1)
x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
width=$(awk '/Width:/ {print $NF}' <<<"$info")
height=$(awk '/Height:/ {print $NF}' <<<"$info")
echo "ci-demo: window Form1 shows at $x,$y, $width x $height"
[[ $x == 197 && $y == 107 && $width == 688 && $height == 453 ]] ||
  fail "expected the window at 197,107, 688 x 453"

# "実行" (Button1, 520,8 75 x 25 in the top panel) starts stdio.exe.
xdotool mousemove --sync $((x + 557)) $((y + 20)) click 1
child_running() { pgrep -P "$demo_pid" -x stdio.exe >/dev/null; }
wait_for 20 child_running || fail "clicking 実行 started no stdio.exe"
child=$(pgrep -P "$demo_pid" -x stdio.exe)
echo "ci-demo: 実行 started stdio.exe (pid $child)"

# "終了" (Button4, 600,40 75 x 25) closes the window during the run.
xdotool mousemove --sync $((x + 637)) $((y + 52)) click 1
demo_gone() { ! kill -0 "$demo_pid" 2>/dev/null; }
wait_for 20 demo_gone || fail "the program did not quit after 終了"
status=0
wait "$demo_pid" || status=$?
demo_pid=
((status == 0)) || fail "the program exited with status $status"
kill -0 "$child" 2>/dev/null && fail "stdio.exe (pid $child) outlived the window"
echo "ci-demo: 終了 closed the window; the program quit with status 0 and stdio.exe is gone"
