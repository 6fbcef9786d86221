// WakeEvent on Windows: a manual-reset event, not inheritable.
#include "WakeEvent.h"

#include <windows.h>

namespace spawnlink::os {

WakeEvent::WakeEvent() {
  HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "CreateEvent");
  }
  handle_.reset(reinterpret_cast<NativeHandle>(event));
}

void WakeEvent::Signal() noexcept {
  ::SetEvent(reinterpret_cast<HANDLE>(handle_.get()));
}

void WakeEvent::Clear() noexcept {
  ::ResetEvent(reinterpret_cast<HANDLE>(handle_.get()));
}

}  // namespace spawnlink::os
