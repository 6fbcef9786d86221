#pragma once
// What the host and its children tell the host-death guard over their socket: one message is a
// verb and the process groups it names, each a 32-bit word. Shared by the host and by the guard's
// own program, which has no library at all: only freestanding headers here.
#include <cstdint>

namespace spawnlink::os::detail {

enum GuardVerb : std::int32_t {
  kGuardForget = 0,  // the host no longer owns these groups
  kGuardAdd = 1,     // these groups die with the host
};

// The largest message, in words (its verb included): what the guard reads at once. A longer one
// would be cut short by the socket, so the host never sends one.
inline constexpr std::uint32_t kGuardMessageWords = 1024;

// The descriptor of the guard's end of the socket, in the guard.
inline constexpr int kGuardChannelFd = 0;

}  // namespace spawnlink::os::detail
