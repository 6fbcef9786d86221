#!/bin/sh
# Runs a Windows program under Wine for ctest and GoogleTest's test discovery, with its output
# going through files. Wine starts some helpers on demand (the desktop process, a console host)
# that inherit the output of the program that needed them and may outlive it; they then hold
# only these files, never ctest's pipes, so a finished test can never be held open by them.
out=$(mktemp) || exit 125
err=$(mktemp) || { rm -f "$out"; exit 125; }
wine "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
