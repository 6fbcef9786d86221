#pragma once
// The count behind ChildWaitRounds (ChildWait.h), which every wait of this layer for a child's
// activity adds to: WaitForChildActivity and an engine's completion port. Windows only.

namespace spawnlink::os {

// Any thread: one more return from the system's wait.
void CountChildWaitRound() noexcept;

}  // namespace spawnlink::os
