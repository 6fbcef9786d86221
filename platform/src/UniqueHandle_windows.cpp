// UniqueHandle on Windows: the handle is a HANDLE. kInvalidHandle is INVALID_HANDLE_VALUE; a null
// handle is never stored by this layer. Our pipe ends are objects of their own (PipeEnd), named
// by a NativeHandle that no HANDLE can be: such an end is deleted, which cancels what it has in
// flight before it closes its handle.
#include "UniqueHandle.h"

#include "PipeEnd_windows.h"
#include "Win32Handles.h"

namespace spawnlink::os {

void UniqueHandle::reset(NativeHandle handle) noexcept {
  if (handle_ != kInvalidHandle && handle_ != handle) {
    if (PipeEnd* end = PipeEnd::Named(handle_)) {
      delete end;
    } else {
      ::CloseHandle(AsHandle(handle_));
    }
  }
  handle_ = handle;
}

}  // namespace spawnlink::os
