// UniqueHandle on Windows: the handle is a HANDLE. kInvalidHandle is INVALID_HANDLE_VALUE; a null
// handle is never stored by this layer. The overlapped pipe ends of this layer have state of
// their own (an operation in flight into a buffer), released before the handle is closed.
#include "UniqueHandle.h"

#include "OverlappedPipe_windows.h"
#include "Win32Handles.h"

namespace spawnlink::os {

void UniqueHandle::reset(NativeHandle handle) noexcept {
  if (handle_ != kInvalidHandle && handle_ != handle) {
    ReleaseOverlappedPipe(handle_);
    ::CloseHandle(AsHandle(handle_));
  }
  handle_ = handle;
}

}  // namespace spawnlink::os
