#pragma once
// The main thread's wake hook of a loop without a toolkit: while a MainThreadWake lives, each wake
// of the main thread (a worker's queued call, WakeMainThread) sets an event of its own, which the
// loop waits on among its other handles.
#include <memory>

#include "WakeEvent.h"

namespace spawnlink::detail {

class MainThreadWake {
 public:
  MainThreadWake();   // installs the hook; throws std::system_error when the event cannot be made
  ~MainThreadWake();  // removes the hook
  MainThreadWake(const MainThreadWake&) = delete;
  MainThreadWake& operator=(const MainThreadWake&) = delete;

  os::WakeEvent& event() const noexcept { return *event_; }

 private:
  // Shared with the hook, which a worker may still be running while this goes away.
  std::shared_ptr<os::WakeEvent> event_ = std::make_shared<os::WakeEvent>();
};

}  // namespace spawnlink::detail
