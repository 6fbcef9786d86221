# Shared by the CI scripts, sourced after setting ci_name (the name their messages start with):
#   say, fail, quiet, wait_for, at_exit (the cleanup run on every way out), start_xvfb,
#   wine_prefix_pids, and form_control, form_center and form_constant (the form's geometry, from
#   demo/FormGeometry.h).
# shellcheck shell=bash
lib_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ci_name=${ci_name:-ci}

# Commands run, last registered first, when the script exits for any reason.
lib_exit_commands=()
lib_run_exit_commands() {
  local i
  for ((i = ${#lib_exit_commands[@]} - 1; i >= 0; i--)); do eval "${lib_exit_commands[i]}" || true; done
}
trap lib_run_exit_commands EXIT
# at_exit COMMAND: runs COMMAND (a shell command line) when the script exits.
at_exit() { lib_exit_commands+=("$1"); }

# fail MESSAGE: says that the step failed and why, runs fail_details (when the script defines
# it) to show what helps, and exits with 1.
fail() {
  echo "$ci_name: FAILED: $*" >&2
  if declare -F fail_details >/dev/null; then fail_details >&2 || true; fi
  exit 1
}

# say MESSAGE: one line of progress.
say() { echo "$ci_name: $*"; }

# quiet LOG COMMAND...: runs COMMAND with its output in LOG, shown only when it fails.
quiet() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    sed 's/^/  | /' "$log" >&2
    fail "$*"
  fi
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

# start_xvfb LOG: starts a virtual X server on a free display, exports DISPLAY and stops the
# server at exit; fails when it does not come up. Its messages go to LOG.
start_xvfb() {
  local log=$1 display_file
  display_file=$(mktemp)
  # Xvfb picks a free display and writes its number to the descriptor given.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>"$log" &
  xvfb_pid=$!
  at_exit 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null'
  wait_for 20 test -s "$display_file" || fail "Xvfb did not start: $(cat "$log")"
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
}

# wine_prefix_pids: the processes (other than this shell and the one listing them) whose environment holds this
# $WINEPREFIX, one id a line.
wine_prefix_pids() {
  local env pid
  for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    grep -qxzF "WINEPREFIX=$WINEPREFIX" "$env" 2>/dev/null && echo "$pid"
  done
  return 0
}

# form_control NAME: "LEFT TOP WIDTH HEIGHT" of the form's control NAME, from its row in
# demo/FormGeometry.h; fails for a name it does not hold.
form_control() {
  local rect
  rect=$(sed -n "s/^ *{\"$1\", *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)},.*/\1 \2 \3 \4/p" \
    "$lib_root/demo/FormGeometry.h")
  [[ -n $rect ]] || fail "demo/FormGeometry.h has no control $1"
  echo "$rect"
}

# form_center NAME: "X Y" of the middle of the control NAME within the window's client area
# (the panel's controls: the panel is at the client area's top left corner).
form_center() {
  local rect left top width height
  rect=$(form_control "$1") || exit 1
  read -r left top width height <<<"$rect"
  echo "$((left + width / 2)) $((top + height / 2))"
}

# form_constant NAME: the value of the constant kNAME of demo/FormGeometry.h.
form_constant() {
  local value
  value=$(sed -n "s/^inline constexpr int k$1 = \([0-9]*\);/\1/p" "$lib_root/demo/FormGeometry.h")
  [[ -n $value ]] || fail "demo/FormGeometry.h has no constant k$1"
  echo "$value"
}
