#pragma once
// Poller: the one wait of an engine's thread, over any number of handles at once: pipe ends to
// read (readable, or closed by the writer), pipe ends to write (writable, or closed by the
// reader), processes (ended), and wake-ups from other threads. Each watched handle reports the
// key it is watched with; one wait reports every key that is ready, and ends at its time-out or
// at a wake. A handle that stays silent costs no wake-up.
//
// Linux: an epoll set (level-triggered) and an eventfd for the wakes; each poller also watches the
// host-death guard's descriptor and serves the guard as it fires (HostDeathGuard.h), so that a
// guard that has ended is replaced at once while any engine runs. Windows: an I/O completion
// port; a read is kept in flight on each watched pipe end we read, a write completes there, a
// child's end is posted there by a wait of the system's thread pool, and a wake is a packet of
// its own (Poller_windows.cpp).
//
// The thread that waits is the poller's thread: Watch, Rearm, Unwatch and Wait are called there
// only (on Windows the pipe operations that thread starts complete to this poller); Wake is for
// any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include "UniqueHandle.h"

namespace spawnlink::os {

// What a handle is watched for.
enum class PollFor : std::uint8_t {
  kRead,   // a pipe end we read: bytes, its end or a failure are there to be taken
  kWrite,  // a pipe end we write: a write can make progress (or fails: the reader is gone)
  kEnd,    // a process (Process::native()): it has ended
};

// What one wait found.
struct PollResult {
  bool woken = false;  // Wake was called since the last wait that reported a wake
  // The wait itself failed (not by an interruption); nothing else is reported then.
  std::error_code failure;
};

class Poller {
 public:
  // The keys from this one up are the poller's own: no handle may be watched with them.
  static constexpr std::uint64_t kNoKey = ~std::uint64_t{0} - 1;

  Poller();  // throws std::system_error when the system's parts cannot be made
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // From now on `handle` being ready for `What` is reported with `key`. A handle is watched
  // once, for one thing, until Unwatch (or, on Linux, its close). A pipe end that is ready
  // already is reported by the next wait. Fails when the system refuses the handle.
  std::error_code Watch(NativeHandle handle, PollFor What, std::uint64_t key);
  // After a read or write on a watched pipe end: the end is watched again as Watch set it up (on
  // Windows the next read is put in flight); nothing to do on Linux, whose set is level-triggered.
  std::error_code Rearm(NativeHandle handle, PollFor What, std::uint64_t key);
  // `handle` is no longer watched; a report of it still on its way is dropped.
  void Unwatch(NativeHandle handle, PollFor What) noexcept;

  // Any thread: the wait under way, or the next one, ends and reports a wake. Wakes that come
  // before a wait reports them are reported once (on Windows, one that comes while a wait takes
  // the first may be reported by the next wait too). Each call costs a system call, so a caller
  // that wakes often notes that a wake is on its way and skips the ones after it.
  void Wake() noexcept;

  // Waits until something watched is ready, a wake came, or `timeout` passed (negative: no
  // limit; zero: only looks), and appends to `ready` the key of each handle found ready (a key
  // may come twice). A report may be stale: on Windows an operation that completed at once
  // still posts its completion, which a later wait reports; the next read or write then finds
  // nothing to do and Rearm watches on. Each return from the system's wait counts as one of
  // ChildWaitRounds.
  PollResult Wait(std::vector<std::uint64_t>& ready, std::chrono::milliseconds timeout);

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace spawnlink::os
