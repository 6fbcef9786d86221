#pragma once
// A level-triggered flag one thread sets to wake another that waits on it among other handles.
#include <system_error>

#include "UniqueHandle.h"

namespace spawnlink::os {

class WakeEvent {
 public:
  WakeEvent();  // throws std::system_error when the event cannot be made
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  void Signal() noexcept;  // any thread; stays set until Clear
  void Clear() noexcept;
  NativeHandle native() const noexcept { return handle_.get(); }

 private:
  UniqueHandle handle_;
};

}  // namespace spawnlink::os
