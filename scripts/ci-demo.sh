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

ci_name=ci-demo
source "$(dirname "$0")/lib.sh"
bash "$lib_root/scripts/install-deps.sh" x11

work=$(mktemp -d)
chmod 700 "$work"
at_exit 'rm -rf "$work"'
fail_details() { [[ -f $work/demo.log ]] && sed 's/^/  demo: /' "$work/demo.log"; }

start_xvfb "$work/xvfb.log"
echo "ci-demo: Xvfb on $DISPLAY"
demo_pid=
at_exit '[[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null'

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
form_x=$(form_constant FormLeft) form_y=$(form_constant FormTop)
form_width=$(form_constant FormClientWidth) form_height=$(form_constant FormClientHeight)
[[ $x == "$form_x" && $y == "$form_y" && $width == "$form_width" && $height == "$form_height" ]] ||
  fail "expected the window at $form_x,$form_y, $form_width x $form_height"

# "実行" (Button1, in the top panel) starts stdio.exe.
read -r button1_x button1_y <<<"$(form_center Button1)"
xdotool mousemove --sync $((x + button1_x)) $((y + button1_y)) click 1
child_running() { pgrep -P "$demo_pid" -x stdio.exe >/dev/null; }
wait_for 20 child_running || fail "clicking 実行 started no stdio.exe"
child=$(pgrep -P "$demo_pid" -x stdio.exe)
echo "ci-demo: 実行 started stdio.exe (pid $child)"

# "終了" (Button4) closes the window during the run.
read -r button4_x button4_y <<<"$(form_center Button4)"
xdotool mousemove --sync $((x + button4_x)) $((y + button4_y)) click 1
demo_gone() { ! kill -0 "$demo_pid" 2>/dev/null; }
wait_for 20 demo_gone || fail "the program did not quit after 終了"
status=0
wait "$demo_pid" || status=$?
demo_pid=
((status == 0)) || fail "the program exited with status $status"
kill -0 "$child" 2>/dev/null && fail "stdio.exe (pid $child) outlived the window"
echo "ci-demo: 終了 closed the window; the program quit with status 0 and stdio.exe is gone"
