# Warnings and sanitizer options shared by every target of the project.
#
# SPAWNLINK_SANITIZE selects one instrumented build for the whole tree:
#   ""          plain build
#   "address"   AddressSanitizer + UndefinedBehaviorSanitizer
#   "thread"    ThreadSanitizer
set(SPAWNLINK_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE SPAWNLINK_SANITIZE PROPERTY STRINGS "" address thread)

# spawnlink_target_options(TARGET [NO_SANITIZE]): NO_SANITIZE keeps the sanitizers out, for
# programs whose own start-up must stay untouched (helper children that report what they got).
function(spawnlink_target_options target)
  cmake_parse_arguments(ARG "NO_SANITIZE" "" "" ${ARGN})
  target_compile_features(${target} PRIVATE cxx_std_20)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(SPAWNLINK_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(ARG_NO_SANITIZE)
      return()
    endif()
    if(NOT SPAWNLINK_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC's flow analysis of instrumented code reports uninitialised values that are not
      # (inside libstdc++'s <regex>, for one); the plain build keeps the warning.
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
    if(SPAWNLINK_SANITIZE STREQUAL "address")
      target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                               -fno-sanitize-recover=undefined)
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    elseif(SPAWNLINK_SANITIZE STREQUAL "thread")
      target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE -fsanitize=thread)
    elseif(NOT SPAWNLINK_SANITIZE STREQUAL "")
      message(FATAL_ERROR "SPAWNLINK_SANITIZE must be empty, address or thread")
    endif()
  endif()
endfunction()
