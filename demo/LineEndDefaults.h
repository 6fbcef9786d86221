#pragma once
// The window's line ends on this system: what ends each line it sends to the child, and where
// it cuts the child's output at start. Windows ends lines with CR LF; POSIX with LF, and there a
// child that writes CR LF (a program made for Windows) is cut at its lines all the same.
#include <spawnlink/SpawnlinkTypes.h>

namespace spawnlink::demo {

// What SendLine appends to each line the window sends.
TLFChar SystemInputLineEnd() noexcept;
// The separator the window cuts output at before a list item is chosen.
TLFChar SystemLineFeedChar() noexcept;

}  // namespace spawnlink::demo
