#pragma once
/// @file
/// SPAWNLINK_API marks what the libraries export. A static build exports nothing and needs no
/// definition. A shared build compiles the library with SPAWNLINK_BUILDING and its users with
/// SPAWNLINK_SHARED (both set by the CMake targets and the pkg-config file), and keeps
/// everything else hidden.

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
