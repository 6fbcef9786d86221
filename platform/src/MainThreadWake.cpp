/*
 * Ties the main thread's wake hook to this object's event.
 */
#include "MainThreadWake.h"

#include <spawnlink/MainThread.h>

namespace spawnlink::detail {

MainThreadWake::MainThreadWake() {
  // The hook holds its own copy, so the event outlives this object.
  std::shared_ptr<os::WakeEvent> event = event_;
  SetWakeMainThreadHook([event] { event->Signal(); });
}

MainThreadWake::~MainThreadWake() {
  SetWakeMainThreadHook({});
}

}  // namespace spawnlink::detail
