# cmake -DINPUT=FILE -DOUTPUT=SOURCE -DNAME=IDENTIFIER -P SpawnlinkEmbed.cmake: writes SOURCE, a C++
# file that defines the bytes of FILE as `const unsigned char NAME[]` and their count as
# `const std::size_t NAME_size`, both in namespace spawnlink::os::detail.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR count "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Lines of 16 bytes.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
get_filename_component(from "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// Made by the build from ${from}: do not edit.
#include <cstddef>

namespace spawnlink::os::detail {

extern const unsigned char ${NAME}[];
extern const std::size_t ${NAME}_size;
const unsigned char ${NAME}[] = {
${bytes}};
const std::size_t ${NAME}_size = ${count};

}  // namespace spawnlink::os::detail
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
