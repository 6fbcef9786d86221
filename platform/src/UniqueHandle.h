#pragma once
// Sole owner of one operating-system handle (a file descriptor on POSIX, a HANDLE on Windows).
#include <cstdint>

namespace spawnlink::os {

using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kInvalidHandle = -1;

class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  explicit UniqueHandle(NativeHandle handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  NativeHandle get() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != kInvalidHandle; }
  explicit operator bool() const noexcept { return valid(); }

  // Closes the handle held (the result of closing is not examined) and takes `handle`.
  void reset(NativeHandle handle = kInvalidHandle) noexcept;
  NativeHandle release() noexcept {
    NativeHandle h = handle_;
    handle_ = kInvalidHandle;
    return h;
  }

 private:
  NativeHandle handle_ = kInvalidHandle;
};

}  // namespace spawnlink::os
