#!/usr/bin/env bash
# Makes the Debian package of a build (cpack -G DEB) and checks that it holds exactly what the
# build installed into PREFIX, with the files a user needs and the window's link.
#
#   scripts/ci-package.sh BUILD_DIR PREFIX   (a static build with the window, installed to PREFIX)
set -euo pipefail
ci_name=ci-package
source "$(dirname "$0")/lib.sh"
build=${1:?usage: ci-package.sh BUILD_DIR PREFIX}
A=${2:?usage: ci-package.sh BUILD_DIR PREFIX}
work=$(mktemp -d)
at_exit 'rm -rf "$work"'

quiet "$work/cpack.log" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package"
deb=$(find "$work/package" -maxdepth 1 -name '*.deb')
[[ -n $deb && $(wc -l <<<"$deb") == 1 ]] || fail "cpack made no package (or several)"
dpkg-deb -c "$deb" >"$work/listing"
awk '$1 !~ /^d/ { print $6 }' "$work/listing" | sed 's|^\./usr/|./|' | sort >"$work/packaged"
# Everything installed into A, and nothing else.
diff <(cd "$A" && find . ! -type d | sort) "$work/packaged" >"$work/diff" ||
  fail "the package and the installed tree differ: $(cat "$work/diff")"
for file in include/spawnlink/Spawnlink.h include/spawnlink/PlainEventLoop.h \
  lib/libspawnlink-runner.a lib/libspawnlink-platform.a lib/cmake/Spawnlink/SpawnlinkConfig.cmake \
  lib/cmake/Spawnlink/SpawnlinkConfigVersion.cmake lib/cmake/Spawnlink/SpawnlinkTargets.cmake \
  lib/pkgconfig/spawnlink.pc bin/spawnlink-console bin/spawnlink-demo \
  libexec/spawnlink/spawnlink-demo libexec/spawnlink/stdio.exe; do
  grep -qx "\./$file" "$work/packaged" || fail "the package lacks /usr/$file"
done
grep -q ' ./usr/bin/spawnlink-demo -> ../libexec/spawnlink/spawnlink-demo$' "$work/listing" ||
  fail "the package's bin/spawnlink-demo does not link to ../libexec/spawnlink/spawnlink-demo"
say "$(basename "$deb"): $(wc -l <"$work/packaged") files, the same as the installed tree"
