#!/usr/bin/env bash
# Checks the headers of an installed tree: all under include/spawnlink/, exactly the public
# headers of the source tree, each including nothing but installed <spawnlink/...> headers and
# the C++ standard library's, and each compiling on its own against the installed tree alone.
#
#   scripts/ci-headers.sh PREFIX     (an installed tree; scripts/ci-install.sh makes one)
set -euo pipefail
ci_name=ci-headers
source "$(dirname "$0")/lib.sh"
root=$lib_root
A=${1:?usage: ci-headers.sh PREFIX}
jobs=$(nproc)
work=$(mktemp -d)
at_exit 'rm -rf "$work"'

# Headers: all under include/spawnlink/, the public ones of the source tree and no other.
stray=$(find "$A/include" -mindepth 1 ! -path "$A/include/spawnlink" ! -path "$A/include/spawnlink/*")
[[ -z $stray ]] || fail "installed outside include/spawnlink/: $stray"
diff <(cd "$A/include/spawnlink" && find . -type f | sort) \
  <(cd "$root" && find platform/include/spawnlink runner/include/spawnlink -type f |
    sed 's|.*/include/spawnlink/|./|' | sort) >"$work/diff" ||
  fail "the installed headers differ from the public ones: $(cat "$work/diff")"
# Each includes only <spawnlink/...> headers that are installed, or the C++ standard library's.
standard=" algorithm any array atomic barrier bit bitset charconv chrono cmath codecvt compare
  complex concepts condition_variable coroutine cassert cctype cerrno cfenv cfloat cinttypes
  climits clocale csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar
  cwchar cwctype deque exception execution filesystem format forward_list fstream functional
  future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale
  map memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio
  regex scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
  stop_token streambuf string string_view syncstream system_error thread tuple type_traits
  typeindex typeinfo unordered_map unordered_set utility valarray variant vector version "
standard=$(tr -s ' \n' '  ' <<<"$standard")
for header in "$A"/include/spawnlink/*; do
  name=spawnlink/${header##*/}
  while IFS= read -r line; do
    if [[ $line =~ ^#[[:space:]]*include[[:space:]]*\<spawnlink/([A-Za-z0-9_]+\.h)\>$ ]]; then
      [[ -f $A/include/spawnlink/${BASH_REMATCH[1]} ]] || fail "$name: $line is not installed"
    elif [[ $line =~ ^#[[:space:]]*include[[:space:]]*\<([a-z_]+)\>$ ]]; then
      [[ $standard == *" ${BASH_REMATCH[1]} "* ]] || fail "$name: $line is not a C++ standard header"
    else
      fail "$name: $line"
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$header")
done
# ... and compiles on its own, against the installed tree alone.
find "$A/include/spawnlink" -name '*.h' -printf 'spawnlink/%f\n' | sort |
  xargs -P "$jobs" -I{} sh -c 'echo "#include <{}>" |
    g++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I "$1/include" -x c++ - ||
    { echo "ci-headers: FAILED: {} does not compile on its own" >&2; exit 255; }' sh "$A"
headers=$(find "$A/include/spawnlink" -type f | wc -l)
say "$headers headers under include/spawnlink/, each compiling on its own"
