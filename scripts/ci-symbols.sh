#!/usr/bin/env bash
# Checks what a shared build of the library exports; prints the count on success.
#
#   scripts/ci-symbols.sh LIBRARY    (libspawnlink.so of an installed shared build)
set -euo pipefail
ci_name=ci-symbols
source "$(dirname "$0")/lib.sh"
library=${1:?usage: ci-symbols.sh LIBRARY}
work=$(mktemp -d)
at_exit 'rm -rf "$work"'

# The shared library exports the API alone: functions and members in namespace spawnlink, and
# the vtables and type information of its classes; nothing of the platform layer's namespace os,
# of the private classes (the worker, its thread, the line cutter, the loop's state), and no
# standard-library code.
nm -D --defined-only -C "$library" | cut -d' ' -f3- >"$work/symbols"
exported=$(wc -l <"$work/symbols")
private='spawnlink::os::|\bTThread\b|TProcessThread|LineSplitter|PlainEventLoop::State|TChildPipes|EventScope'
grep -vE '^((typeinfo|typeinfo name|vtable) for )?spawnlink::' "$work/symbols" >"$work/bad" || true
grep -E "$private" "$work/symbols" >>"$work/bad" || true
if [[ -s $work/bad ]]; then
  sed 's/^/  /' "$work/bad" >&2
  fail "libspawnlink.so exports symbols outside its API (above)"
fi
((exported > 0)) || fail "libspawnlink.so exports nothing"
say "libspawnlink.so: $exported exported symbols, all of the API"
