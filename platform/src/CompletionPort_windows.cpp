// CompletionPort on Windows: one port per engine, waited on with GetQueuedCompletionStatusEx so
// that one return takes every packet that is there.
#include "CompletionPort_windows.h"

#include <algorithm>

#include "ChildWait.h"
#include "Win32Handles.h"

namespace spawnlink::os {
namespace {

// The port this thread serves, as set by Serve. It is null until Serve is called on this thread,
// or after Serve(nullptr).
thread_local HANDLE served = nullptr;

}  // namespace

CompletionPort::CompletionPort() {
  // INVALID_HANDLE_VALUE makes a new port tied to no file. A concurrency of 1 lets only one thread
  // at a time run on its packets.
  HANDLE port = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (port == nullptr) ThrowLastWin32Error("CreateIoCompletionPort");
  port_.reset(AsNative(port));
}

bool CompletionPort::Post(std::uintptr_t key, DWORD bytes, std::uintptr_t data) const noexcept {
  // The key becomes the packet's completion key, and `data` travels as its OVERLAPPED pointer. A
  // failed post returns false.
  return ::PostQueuedCompletionStatus(get(), bytes, key, reinterpret_cast<OVERLAPPED*>(data)) !=
         FALSE;
}

std::size_t CompletionPort::Wait(std::span<OVERLAPPED_ENTRY> into,
                                 std::chrono::milliseconds timeout, std::error_code& error) {
  // A negative timeout waits without limit. Larger counts are capped at INFINITE - 1, so a long
  // timeout is never read as infinite.
  const DWORD ms = timeout.count() < 0
                       ? INFINITE
                       : static_cast<DWORD>(std::min<long long>(timeout.count(), INFINITE - 1));
  ULONG taken = 0;
  const BOOL got = ::GetQueuedCompletionStatusEx(
      get(), into.data(), static_cast<ULONG>(into.size()), &taken, ms, FALSE);
  // Counted on every return, whether packets arrived, the wait timed out or it failed.
  NoteChildWaitRound();
  if (got) return taken;
  const DWORD failure = ::GetLastError();
  // A timeout returns 0 and leaves `error` as it was. Any other failure also returns 0, with
  // `error` set.
  if (failure != WAIT_TIMEOUT) error = Win32Error(failure);
  return 0;
}

void CompletionPort::Serve(const CompletionPort* port) noexcept {
  served = port != nullptr ? port->get() : nullptr;
}

HANDLE CompletionPort::Served() noexcept {
  return served;
}

}  // namespace spawnlink::os
