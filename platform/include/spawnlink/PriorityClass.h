#pragma once
/// @file
/// Priority classes of a child process, as the system's creation flags number them. On POSIX
/// each maps to a nice value: idle 19, normal 0, high -10, realtime -20.
#include <cstdint>

namespace spawnlink {

/// Idle: on POSIX nice 19.
inline constexpr std::uint32_t IdlePriorityClass = 0x40;
/// Normal, the component's default: on POSIX nice 0.
inline constexpr std::uint32_t NormalPriorityClass = 0x20;
/// High: on POSIX nice -10.
inline constexpr std::uint32_t HighPriorityClass = 0x80;
/// Realtime: on POSIX nice -20.
inline constexpr std::uint32_t RealtimePriorityClass = 0x100;

}  // namespace spawnlink
