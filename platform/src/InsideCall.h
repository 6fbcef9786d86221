#pragma once
// Whether the main thread is inside a queued call (CheckSynchronize) or a component's event: a
// call that runs the main thread's queue itself must not run there, since another component's
// event would then run inside this one. Main thread only.
#include <cstddef>

namespace spawnlink::detail {

// Marks a queued call or an event as running on the main thread while it lives.
class InsideCall {
 public:
  InsideCall() noexcept;
  ~InsideCall();
  InsideCall(const InsideCall&) = delete;
  InsideCall& operator=(const InsideCall&) = delete;
};

// Whether an InsideCall lives now.
bool InsideMainThreadCall() noexcept;

}  // namespace spawnlink::detail
