#pragma once
/// @file
/// SPAWNLINK_API marks what the libraries export. A static build exports nothing and needs no
/// definition. A shared build compiles the library with SPAWNLINK_BUILDING and its users with
/// SPAWNLINK_SHARED (both set by the CMake targets and the pkg-config file), and keeps
/// everything else hidden. SPAWNLINK_LOCAL keeps a member of an exported class out of the
/// shared library's symbols: for members that only the library itself calls.

#if defined(_WIN32) && defined(SPAWNLINK_SHARED)
#if defined(SPAWNLINK_BUILDING)
#define SPAWNLINK_API __declspec(dllexport)
#else
#define SPAWNLINK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define SPAWNLINK_API __attribute__((visibility("default")))
#else
#define SPAWNLINK_API
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#define SPAWNLINK_LOCAL __attribute__((visibility("hidden")))
#else
#define SPAWNLINK_LOCAL
#endif
