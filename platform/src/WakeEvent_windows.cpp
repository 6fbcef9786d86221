// WakeEvent on Windows: a manual-reset event, not inheritable.
#include "WakeEvent.h"

#include "Win32Handles.h"

namespace spawnlink::os {

WakeEvent::WakeEvent() {
  HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) ThrowLastWin32Error("CreateEvent");
  handle_.reset(AsNative(event));
}

void WakeEvent::Signal() noexcept {
  ::SetEvent(AsHandle(handle_));
}

void WakeEvent::Clear() noexcept {
  ::ResetEvent(AsHandle(handle_));
}

}  // namespace spawnlink::os
