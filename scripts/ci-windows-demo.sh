#!/usr/bin/env bash
# Starts the real Windows window once under Wine, on the X server of $DISPLAY, and checks that it
# shows with the client area of demo/FormGeometry.h, that "実行" runs its default child stdio.exe and fills
# both panes, and that "終了" during that run closes the program and leaves no stdio.exe. Saves a
# screenshot of the window after a run as BUILD_DIR/window-windows.png.
#
#   scripts/ci-windows-demo.sh BUILD_DIR    (with WINEPREFIX, a running wineserver and DISPLAY)
set -euo pipefail
build=${1:?usage: ci-windows-demo.sh BUILD_DIR}
bin=$(cd "$build/bin" && pwd)
[[ -f $bin/spawnlink-demo.exe && -f $bin/stdio.exe ]] || { echo "ci-windows-demo: programs missing" >&2; exit 2; }
: "${WINEPREFIX:?}" "${DISPLAY:?}"

ci_name=ci-windows-demo
source "$(dirname "$0")/lib.sh"

work=$(mktemp -d)
at_exit 'rm -rf "$work"'
demo_pid=
at_exit '[[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null'
# The processes of this prefix whose command line names stdio.exe.
stdio_children() {
  local pid
  for pid in $(wine_prefix_pids); do
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'stdio\.exe' && echo "$pid"
  done
  return 0
}
# The mean brightness (0..1) of a part of the screenshot: 1 is an empty white pane. (ImageMagick's
# own convert: some machines have a stand-in earlier on PATH.)
brightness() { /usr/bin/convert "$1" -crop "$2" -colorspace Gray -format '%[fx:mean]' info:; }

start_demo() {
  (cd "$bin" && exec wine spawnlink-demo.exe) >"$work/demo.log" 2>&1 &
  demo_pid=$!
  wait_for 60 xdotool search --name '^Form1$' >/dev/null || fail "the window Form1 did not show"
  window=$(xdotool search --name '^Form1$' | head -n1)
  sleep 1
}

start_demo
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "ci-windows-demo: window Form1 shows at $X,$Y with a client area of $WIDTH x $HEIGHT"
form_width=$(form_constant FormClientWidth) form_height=$(form_constant FormClientHeight)
[[ $WIDTH == "$form_width" && $HEIGHT == "$form_height" ]] ||
  fail "expected a client area of $form_width x $form_height"
read -r button1_x button1_y <<<"$(form_center Button1)"
read -r edit2_x edit2_y <<<"$(form_center Edit2)"
read -r button4_x button4_y <<<"$(form_center Button4)"

# "実行" (Button1) starts stdio.exe, which greets on both streams.
xdotool mousemove --sync $((X + button1_x)) $((Y + button1_y)) click 1
wait_for 20 test -n "$(stdio_children)" || fail "clicking 実行 started no stdio.exe"
# A line typed into コマンド (Edit2) and Enter: stdio.exe echoes it.
xdotool mousemove --sync $((X + edit2_x)) $((Y + edit2_y)) click 1
xdotool type --delay 20 'hello from the window'
xdotool key Return
sleep 1
# "中断" stops the run; the panes keep what it wrote.
xdotool mousemove --sync $((X + button1_x)) $((Y + button1_y)) click 1
wait_for 20 test -z "$(stdio_children)" || fail "中断 left stdio.exe running"
sleep 1
import -window "$window" "$build/window-windows.png"
out=$(brightness "$build/window-windows.png" 680x185+4+81)
err=$(brightness "$build/window-windows.png" 680x160+4+288)
echo "ci-windows-demo: pane brightness after the run: StdOut $out, ErrOut $err (1 = empty)"
awk -v o="$out" -v e="$err" 'BEGIN { exit !(o < 0.995 && e < 0.995) }' ||
  fail "a pane stayed empty after the run"
echo "ci-windows-demo: 実行 ran stdio.exe and filled both panes; screenshot in $build/window-windows.png"

# "終了" (Button4) during a run closes the program and ends its child.
xdotool mousemove --sync $((X + button1_x)) $((Y + button1_y)) click 1
wait_for 20 test -n "$(stdio_children)" || fail "the second 実行 started no stdio.exe"
child=$(stdio_children)
xdotool mousemove --sync $((X + button4_x)) $((Y + button4_y)) click 1
wait_for 20 bash -c "! kill -0 $demo_pid 2>/dev/null" || fail "the program did not quit after 終了"
status=0
wait "$demo_pid" || status=$?
demo_pid=
((status == 0)) || fail "the program exited with status $status"
wait_for 10 test -z "$(stdio_children)" || fail "stdio.exe ($child) outlived the window"
echo "ci-windows-demo: 終了 closed the window during a run; status 0 and no stdio.exe left"
