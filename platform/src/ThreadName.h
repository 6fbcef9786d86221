#pragma once
// The name a thread shows in the system's tools (top, ps -L, a debugger), for TThread.

namespace spawnlink::detail {

// Names the calling thread; on Linux at most 15 bytes are kept. Best effort: a system that
// refuses or has no names leaves the thread as it was.
void NameCurrentThread(const char* name) noexcept;

}  // namespace spawnlink::detail
