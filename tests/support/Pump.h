#pragma once
// Waiting, on the main thread, for what a worker's synchronized calls bring about.
#include <chrono>
#include <functional>

namespace spawnlink::testing {

// Runs the main thread's queued calls (CheckSynchronize) until `done()` holds or `limit` has
// passed; false when the deadline passed first. `done` is checked before each wait.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace spawnlink::testing
