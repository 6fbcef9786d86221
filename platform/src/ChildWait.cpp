// The count of the waits for children, for every system.
#include "ChildWait.h"

#include <atomic>

namespace spawnlink::os {
namespace {

std::atomic<std::uint64_t> rounds{0};

}  // namespace

std::uint64_t ChildWaitRounds() noexcept {
  return rounds.load(std::memory_order_relaxed);
}

void NoteChildWaitRound() noexcept {
  rounds.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace spawnlink::os
