# What both MinGW-w64 toolchains share; the including file sets CMAKE_SYSTEM_PROCESSOR and
# SPAWNLINK_MINGW_TRIPLET first. The -posix compilers give std::thread and std::mutex; everything
# is linked statically so the programs need no runtime DLLs beside them. ctest runs the programs
# under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${SPAWNLINK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SPAWNLINK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SPAWNLINK_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SPAWNLINK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# Wine, through a wrapper that keeps its on-demand helpers off ctest's pipes.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
