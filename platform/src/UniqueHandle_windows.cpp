// UniqueHandle on Windows: the handle is a HANDLE. kInvalidHandle is INVALID_HANDLE_VALUE; a null
// handle is never stored by this layer.
#include "UniqueHandle.h"

#include "Win32Handles.h"

namespace spawnlink::os {

void UniqueHandle::reset(NativeHandle handle) noexcept {
  if (handle_ != kInvalidHandle && handle_ != handle) {
    ::CloseHandle(AsHandle(handle_));
  }
  handle_ = handle;
}

}  // namespace spawnlink::os
