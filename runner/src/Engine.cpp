// The engines of a host, one per thread priority in use, each kept while something uses it.
#include "Engine.h"

#include <map>
#include <mutex>

namespace spawnlink {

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
