// UniqueHandle on Windows: the handle is a HANDLE. kInvalidHandle is INVALID_HANDLE_VALUE; a null
// handle is never stored by this layer.
#include "UniqueHandle.h"

#include <windows.h>

namespace spawnlink::os {

void UniqueHandle::reset(NativeHandle handle) noexcept {
  if (handle_ != kInvalidHandle && handle_ != handle) {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  }
  handle_ = handle;
}

}  // namespace spawnlink::os
