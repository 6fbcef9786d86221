#!/usr/bin/env bash
# Builds the API reference from the public headers (docs/Doxyfile) into OUTDIR/html and fails on
# any doxygen warning: an undocumented public name, or a comment doxygen cannot read. The
# warnings are printed and kept in OUTDIR/warnings.log.
#
# Usage: ci-docs.sh [OUTDIR]   (default build-docs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-docs}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$root"
command -v doxygen >/dev/null || bash scripts/install-deps.sh docs

rm -rf "$out/html"
log=$out/warnings.log
status=0
{ cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = $out"; echo "WARN_LOGFILE = $log"; } |
  doxygen - || status=$?
if [ -s "$log" ]; then
  cat "$log" >&2
  echo "ci-docs: $(grep -cE '(warning|error):' "$log" || true) doxygen warning(s)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "ci-docs: doxygen failed ($status)" >&2
  exit "$status"
fi
echo "ci-docs: API reference in $out/html/index.html, no warnings"
