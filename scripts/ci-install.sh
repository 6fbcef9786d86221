#!/usr/bin/env bash
# Installs the project the way a user would and builds programs on the installed tree, each from
# scratch folders:
#   - a static build into prefix A (with the window) and a shared one into prefix B;
#   - on each, the examples (a copy of examples/, so that nothing of the source tree is seen):
#     the CMake projects found through CMAKE_PREFIX_PATH alone, and the terminal example once
#     more compiled by hand with pkg-config's flags; the terminal example is run as a filter
#     (sort), on the installed stdio.exe, on children that exit or are killed, and on programs it
#     cannot start, and what it prints and its status are checked;
#   - the installed tree: its headers (scripts/ci-headers.sh), the example at the head of
#     Spawnlink.h, the shared library's dynamic symbols (scripts/ci-symbols.sh), the window's link
#     to its real place beside stdio.exe, and the installed window run once under Xvfb
#     (scripts/ci-demo.sh);
#   - the source tree added with add_subdirectory to a program: the libraries alone, with
#     neither Qt nor GoogleTest looked for;
#   - the Debian package of the static build and what it holds (scripts/ci-package.sh).
# Fails on any mismatch. Scratch folders are made with mktemp -d (in $TMPDIR when set).
set -euo pipefail
ci_name=ci-install
source "$(dirname "$0")/lib.sh"
root=$lib_root
bash "$root/scripts/install-deps.sh" build window test
started=$SECONDS
jobs=$(nproc)

work=$(mktemp -d)
at_exit 'rm -rf "$work"'
# The consumers see the prefix they are given, nothing else.
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH LD_LIBRARY_PATH

# expect WHAT FILE LINE...: FILE holds exactly these lines (no LINE: FILE is empty).
expect() {
  local what=$1 file=$2
  shift 2
  if ! diff <(if (($#)); then printf '%s\n' "$@"; fi) "$file" >"$work/diff"; then
    echo "ci-install: $what: expected (<) and got (>):" >&2
    sed 's/^/  /' "$work/diff" >&2
    fail "$what"
  fi
}

# check_terminal WHAT PROGRAM STDIO: runs the terminal example PROGRAM as a user meets it: as a
# filter (its input's end passed on, so that sort ends), on the sample child STDIO, with the
# child's exit status passed on, and on programs it cannot start.
check_terminal() {
  local what=$1 program=$2 stdio=$3 status out=$work/out err=$work/err
  # The first thing a newcomer tries: a filter that reads to the end of its input.
  status=0
  printf 'b\na\n' | timeout 60 "$program" sort >"$out" 2>"$err" || status=$?
  ((status == 0)) || fail "$what: status $status for sort, expected 0 (124: it did not end)"
  expect "$what: sort" "$out" a b
  expect "$what: sort (standard error)" "$err"
  # The sample echoes its input lines, writes "err TEXT" to standard error, ends at "exit N";
  # the last line comes without its LF.
  printf 'hello\nerr oops\n  two  words  \nexit 3' >"$work/in"
  status=0
  timeout 60 "$program" "$stdio" <"$work/in" >"$out" 2>"$err" || status=$?
  ((status == 3)) || fail "$what: status $status after the child's exit 3, expected 3"
  expect "$what: standard output" "$out" \
    'stdio.exe started: this line is on standard output' hello '  two  words  '
  expect "$what: standard error" "$err" \
    'stdio.exe started: this line is on standard error' oops
  # Arguments reach the child as they were given, blanks, quotes and empty ones included; its
  # status comes back, 128 + N when signal N ended it.
  status=0
  timeout 60 "$program" /bin/sh -c 'printf "[%s]" "$@"; echo; exit 7' sh 'a  b' "it's" '' '"q"' \
    </dev/null >"$out" 2>"$err" || status=$?
  ((status == 7)) || fail "$what: status $status for sh -c 'exit 7', expected 7"
  expect "$what: arguments" "$out" "[a  b][it's][][\"q\"]"
  status=0
  timeout 60 "$program" /bin/sh -c 'kill -TERM $$' </dev/null >"$out" 2>"$err" || status=$?
  ((status == 143)) || fail "$what: status $status for a child SIGTERM ended, expected 143"
  # Programs it cannot start: what and why on standard error, no output, a failure status.
  local name reason
  for name in "$work/no such program:not found" "/tmp:is a folder"; do
    reason=${name##*:} name=${name%:*}
    status=0
    timeout 60 "$program" "$name" </dev/null >"$out" 2>"$err" || status=$?
    ((status == 1)) || fail "$what: status $status for $name, expected 1"
    expect "$what: $name (standard output)" "$out"
    expect "$what: $name (standard error)" "$err" "$program: $name: $reason"
  done
}

# build_examples NAME PREFIX: builds the copied examples against PREFIX, with CMake and by hand
# with pkg-config; sets terminal_cmake, terminal_pc.
build_examples() {
  local name=$1 prefix=$2 dir
  for example in terminal qt; do
    dir=$work/$name-$example
    quiet "$dir.log" cmake -S "$work/examples/$example" -B "$dir" -G Ninja \
      -DCMAKE_PREFIX_PATH="$prefix"
    quiet "$dir.log" cmake --build "$dir" -j "$jobs"
    grep -qx "Spawnlink_DIR:PATH=$prefix/lib/cmake/Spawnlink" "$dir/CMakeCache.txt" ||
      fail "$name $example example: Spawnlink not found in $prefix"
    ! grep -qF "$root" "$dir/build.ninja" || fail "$name $example example: its build names $root"
  done
  [[ -x $work/$name-qt/spawnlink-qt-example ]] || fail "$name: the Qt example was not built"
  terminal_cmake=$work/$name-terminal/spawnlink-terminal-example

  local flags
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs spawnlink)
  say "$name: g++ -std=c++20 main.cpp $flags"
  terminal_pc=$work/$name-terminal-pc
  # shellcheck disable=SC2086  # the flags are words
  quiet "$terminal_pc.log" g++ -std=c++20 -Wall -Wextra -Werror "$work/examples/terminal/main.cpp" \
    $flags -o "$terminal_pc"
}

cp -r "$root/examples" "$work/examples"
# The sample child under a name with a blank: the example quotes the program's path.
mkdir "$work/sample child"

echo "--- static build into A (with the window)"
A=$work/A
quiet "$work/build-A.log" cmake -S "$root" -B "$work/build-A" -G Ninja -DCMAKE_INSTALL_PREFIX="$A" \
  -DSPAWNLINK_WERROR=ON -DSPAWNLINK_BUILD_TESTS=OFF -DSPAWNLINK_BUILD_BENCH=OFF \
  -DSPAWNLINK_BUILD_DEMO=ON
quiet "$work/build-A.log" cmake --build "$work/build-A" -j "$jobs"
quiet "$work/install-A.log" cmake --install "$work/build-A"
build_examples A "$A"
cp "$A/libexec/spawnlink/stdio.exe" "$work/sample child/stdio.exe"
check_terminal "A, CMake" "$terminal_cmake" "$A/libexec/spawnlink/stdio.exe"
check_terminal "A, pkg-config" "$terminal_pc" "$work/sample child/stdio.exe"
for program in "$terminal_cmake" "$terminal_pc"; do
  ! ldd "$program" | grep libspawnlink >/dev/null || fail "$program (static) needs libspawnlink"
done
# Without Qt the Qt example is skipped, and configuring still succeeds.
quiet "$work/no-qt.log" cmake -S "$work/examples/qt" -B "$work/A-no-qt" -G Ninja \
  -DCMAKE_PREFIX_PATH="$A" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
quiet "$work/no-qt.log" cmake --build "$work/A-no-qt"
[[ ! -e $work/A-no-qt/spawnlink-qt-example ]] || fail "the Qt example was built without Qt"
say "A: examples built and checked (static; the Qt example skipped cleanly without Qt)"

echo "--- shared build into B"
B=$work/B
quiet "$work/build-B.log" cmake -S "$root" -B "$work/build-B" -G Ninja -DCMAKE_INSTALL_PREFIX="$B" \
  -DBUILD_SHARED_LIBS=ON -DSPAWNLINK_WERROR=ON -DSPAWNLINK_BUILD_TESTS=OFF \
  -DSPAWNLINK_BUILD_BENCH=OFF -DSPAWNLINK_BUILD_DEMO=OFF
quiet "$work/build-B.log" cmake --build "$work/build-B" -j "$jobs"
quiet "$work/install-B.log" cmake --install "$work/build-B"
[[ -L $B/lib/libspawnlink.so && -f $B/lib/libspawnlink.so.1 ]] || fail "B: no libspawnlink.so.1"
[[ $(readelf -d "$B/lib/libspawnlink.so.1" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p') == libspawnlink.so.1 ]] ||
  fail "B: the library's SONAME is not libspawnlink.so.1"
build_examples B "$B"
# The CMake-built example finds the library through the RUNPATH CMake gave it (B/lib); the one
# compiled by hand through LD_LIBRARY_PATH.
ldd "$terminal_cmake" | grep -F "libspawnlink.so.1 => $B/lib/libspawnlink.so.1" >/dev/null ||
  fail "B, CMake: the example does not load $B/lib/libspawnlink.so.1"
check_terminal "B, CMake (RUNPATH)" "$terminal_cmake" "$B/libexec/spawnlink/stdio.exe"
LD_LIBRARY_PATH=$B/lib ldd "$terminal_pc" |
  grep -F "libspawnlink.so.1 => $B/lib/libspawnlink.so.1" >/dev/null ||
  fail "B, pkg-config: the example does not load $B/lib/libspawnlink.so.1"
LD_LIBRARY_PATH=$B/lib check_terminal "B, pkg-config (LD_LIBRARY_PATH)" "$terminal_pc" \
  "$B/libexec/spawnlink/stdio.exe"
# The installed console finds the library beside its tree.
printf 'hi\nexit 4\n' >"$work/in"
status=0
timeout 60 "$B/bin/spawnlink-console" "$B/libexec/spawnlink/stdio.exe" <"$work/in" \
  >"$work/out" 2>"$work/err" || status=$?
((status == 4)) || fail "B: spawnlink-console exited with $status, expected 4: $(cat "$work/err")"
grep -qx 'Exit\[ExitCode:4\]' "$work/out" || fail "B: spawnlink-console printed no Exit line"
say "B: examples built and checked (shared), and the installed spawnlink-console runs"

echo "--- the installed tree"
bash "$root/scripts/ci-headers.sh" "$A"
# The whole program at the head of Spawnlink.h, which includes <spawnlink/Spawnlink.h> and
# <spawnlink/PlainEventLoop.h> alone, builds and runs on both trees (it runs ls -l /tmp).
sed -n '\|^/// @code$|,\|^/// @endcode$|p' "$A/include/spawnlink/Spawnlink.h" |
  sed '1d;$d;s|^/// \{0,1\}||' >"$work/header_example.cpp"
[[ $(grep '^#include <spawnlink/' "$work/header_example.cpp" | sort | tr '\n' ' ') == '#include <spawnlink/PlainEventLoop.h> #include <spawnlink/Spawnlink.h> ' ]] ||
  fail "Spawnlink.h's example includes other public headers"
for prefix in "$A" "$B"; do
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs spawnlink)
  # shellcheck disable=SC2086  # the flags are words
  quiet "$work/header_example.log" g++ -std=c++20 -Wall -Wextra -Werror \
    "$work/header_example.cpp" $flags -o "$work/header_example"
  LD_LIBRARY_PATH=$prefix/lib timeout 60 "$work/header_example" >"$work/out" ||
    fail "Spawnlink.h's example failed on ${prefix##*/}"
  grep -q '^total ' "$work/out" || fail "Spawnlink.h's example printed no ls -l output"
done
say "the example at the head of Spawnlink.h builds and runs on A and B"
# The CMake and pkg-config files name nothing of the source or build trees.
! grep -rlF -e "$root" -e "$work/build-" "$A/lib/cmake" "$A/lib/pkgconfig" "$B/lib/cmake" \
  "$B/lib/pkgconfig" || fail "the files above name the source or build tree"

symbols=$(bash "$root/scripts/ci-symbols.sh" "$B/lib/libspawnlink.so")
echo "$symbols"

# The window: bin/spawnlink-demo is a relative link to its real place, with stdio.exe beside it
# (the window looks for its default child beside its real executable).
[[ -L $A/bin/spawnlink-demo && $(readlink "$A/bin/spawnlink-demo") == ../* ]] ||
  fail "A/bin/spawnlink-demo is not a relative link"
[[ $(readlink -f "$A/bin/spawnlink-demo") == "$A/libexec/spawnlink/spawnlink-demo" ]] ||
  fail "A/bin/spawnlink-demo does not lead to A/libexec/spawnlink/spawnlink-demo"
[[ -x $A/libexec/spawnlink/spawnlink-demo && -x $A/libexec/spawnlink/stdio.exe ]] ||
  fail "A/libexec/spawnlink/ lacks the window or stdio.exe"
# ci-demo.sh takes a folder whose bin/ holds both programs: here links into the installed tree,
# the window started through the installed link.
mkdir -p "$work/window/bin"
ln -s "$A/bin/spawnlink-demo" "$work/window/bin/spawnlink-demo"
ln -s "$A/libexec/spawnlink/stdio.exe" "$work/window/bin/stdio.exe"
quiet "$work/window.log" bash "$root/scripts/ci-demo.sh" "$work/window"
grep '^ci-demo: 実行 started' "$work/window.log" | sed 's/^/  /'
say "the installed window runs its stdio.exe"

echo "--- add_subdirectory"
sub=$work/subdirectory
quiet "$sub.log" cmake -S "$work/examples/subdirectory" -B "$sub" -G Ninja \
  -DSPAWNLINK_SOURCE_DIR="$root" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
# CMake names a variable given on the command line that nothing read: no find_package(Qt6) or
# find_package(GTest) ran.
for package in Qt6 GTest; do
  sed -n '/Manually-specified variables were not used/,/^--/p' "$sub.log" |
    grep -x "  *CMAKE_DISABLE_FIND_PACKAGE_$package" >/dev/null ||
    fail "add_subdirectory: the tree looked for $package"
done
[[ ! -e $sub/CPackConfig.cmake ]] || fail "add_subdirectory: the tree set up CPack for its host"
# The libraries alone: no program of the tree's own is a target of the host's build.
ninja -C "$sub" -t targets all >"$work/sub-targets"
! grep -E '(^|/)(spawnlink-console|stdio\.exe|spawnlink-demo|[a-z_]*_test)(\.exe)?:' \
  "$work/sub-targets" || fail "add_subdirectory: the tree builds programs of its own"
quiet "$sub.log" cmake --build "$sub" -j "$jobs"
check_terminal "add_subdirectory" "$sub/spawnlink-terminal-example" "$A/libexec/spawnlink/stdio.exe"
say "add_subdirectory: the libraries alone, built and checked, without Qt and GoogleTest"

echo "--- Debian package"
bash "$root/scripts/ci-package.sh" "$work/build-A" "$A"

echo "--- summary"
say "installed tree (A, static, with the window): $(du -sh "$A" | cut -f1)"
say "installed tree (B, shared): $(du -sh "$B" | cut -f1)"
say "${symbols#ci-symbols: }"
say "took $((SECONDS - started)) s"
echo "install and consumers: ok"
