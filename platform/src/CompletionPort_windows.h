#pragma once
// An I/O completion port, the one thing an engine's thread waits on: the completions of its runs'
// pipe operations, the ends of their children, and wake-ups posted by other threads. A thread
// that serves a port (Serve) ties every pipe end it starts an operation on to that port
// (PipeEnd_windows.h). Windows only.
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

#include "UniqueHandle.h"

namespace spawnlink::os {

class CompletionPort {
 public:
  CompletionPort();  // throws std::system_error when the port cannot be made
  CompletionPort(const CompletionPort&) = delete;
  CompletionPort& operator=(const CompletionPort&) = delete;

  HANDLE get() const noexcept { return reinterpret_cast<HANDLE>(port_.get()); }

  // Any thread: queues a packet with `key` and nothing else. False when it could not be queued.
  bool Post(std::uintptr_t key, DWORD bytes = 0, std::uintptr_t data = 0) const noexcept;
  // Waits until packets are there, at most `timeout` (negative: no limit), and takes up to
  // `into.size()` of them; 0 when the time-out passed. A failed wait sets `error`. Each return
  // from the system's wait counts as one round of ChildWaitRounds.
  std::size_t Wait(std::span<OVERLAPPED_ENTRY> into, std::chrono::milliseconds timeout,
                   std::error_code& error);

  // The calling thread serves `port` (null: none) from now on.
  static void Serve(const CompletionPort* port) noexcept;
  // The port the calling thread serves, or null.
  static HANDLE Served() noexcept;

 private:
  UniqueHandle port_;
};

}  // namespace spawnlink::os
