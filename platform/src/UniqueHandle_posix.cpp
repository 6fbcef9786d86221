// UniqueHandle on POSIX: the handle is a file descriptor.
#include "UniqueHandle.h"

#include <unistd.h>

namespace spawnlink::os {

void UniqueHandle::reset(NativeHandle handle) noexcept {
  if (handle_ != kInvalidHandle && handle_ != handle) ::close(static_cast<int>(handle_));
  handle_ = handle;
}

}  // namespace spawnlink::os
