// The engines of a host, one per thread priority in use, each kept while something uses it.
#include "Engine.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace spawnlink {
namespace {

// What the runs of one engine may read ahead together, and the least and most a run reads ahead
// per stream and batch.
constexpr std::size_t kReadBudget = 16 * 1024 * 1024;
constexpr std::size_t kLeastShare = 16 * 1024;
constexpr std::size_t kMostShare = 1024 * 1024;
// The most storage blocks an engine keeps for later runs (16 MiB).
constexpr std::size_t kKeptBlocks = 1024;

}  // namespace

std::size_t TEngine::ReadShare() const noexcept {
  const int runs = std::max(FRuns.load(std::memory_order_relaxed), 1);
  return std::clamp(kReadBudget / static_cast<std::size_t>(runs), kLeastShare, kMostShare);
}

std::unique_ptr<char[]> TEngine::TakeBlock() noexcept {
  std::lock_guard lock(FBlocksMutex);
  if (FBlocks.empty()) return nullptr;
  std::unique_ptr<char[]> block = std::move(FBlocks.back());
  FBlocks.pop_back();
  return block;
}

void TEngine::GiveBlock(std::unique_ptr<char[]> Block) noexcept {
  if (!Block) return;
  std::lock_guard lock(FBlocksMutex);
  if (FBlocks.size() >= kKeptBlocks) return;
  try {
    FBlocks.push_back(std::move(Block));
  } catch (...) {
    // No room to keep it: it goes.
  }
}

std::shared_ptr<TEngine> TEngine::Get(TThreadPriority Priority) {
  static std::mutex mutex;
  static std::map<TThreadPriority, std::weak_ptr<TEngine>> engines;
  std::lock_guard lock(mutex);
  std::weak_ptr<TEngine>& known = engines[Priority];
  if (std::shared_ptr<TEngine> engine = known.lock()) return engine;
  std::shared_ptr<TEngine> engine = Make(Priority);
  known = engine;
  return engine;
}

}  // namespace spawnlink
