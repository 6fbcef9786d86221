#pragma once
// What this layer's Windows code shares on top of windows.h: the HANDLE a NativeHandle stands for
// and back, and the std::error_code of a failed call. Windows only; never seen by a front end.
#include <windows.h>

#include <system_error>

#include "UniqueHandle.h"

namespace spawnlink::os {

inline HANDLE AsHandle(NativeHandle handle) noexcept {
  return reinterpret_cast<HANDLE>(handle);
}

inline HANDLE AsHandle(const UniqueHandle& handle) noexcept {
  return AsHandle(handle.get());
}

inline NativeHandle AsNative(HANDLE handle) noexcept {
  return reinterpret_cast<NativeHandle>(handle);
}

// A Windows error code (GetLastError, a call's result) in the system category.
inline std::error_code Win32Error(DWORD code) noexcept {
  return {static_cast<int>(code), std::system_category()};
}

// The error the last failed call on this thread left.
inline std::error_code LastWin32Error() noexcept {
  return Win32Error(::GetLastError());
}

// Throws std::system_error with the last error and `what` (the call that failed).
[[noreturn]] inline void ThrowLastWin32Error(const char* what) {
  throw std::system_error(LastWin32Error(), what);
}

}  // namespace spawnlink::os
