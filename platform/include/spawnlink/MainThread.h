#pragma once
/// @file
/// The main thread's call queue. Workers hand calls to the main thread and block until they have
/// run; the main thread runs them from its loop (CheckSynchronize) or from TThread::WaitFor.
/// A toolkit host installs a wake hook that makes its own loop call CheckSynchronize; hosts
/// without a toolkit call CheckSynchronize with a time-out, or use PlainEventLoop.
#include <chrono>
#include <functional>

#include <spawnlink/Export.h>

namespace spawnlink {

/// Makes the calling thread the main thread. By default it is the thread that started the
/// program.
SPAWNLINK_API void SetMainThread() noexcept;
/// Whether the calling thread is the main thread.
SPAWNLINK_API bool IsMainThread() noexcept;

/// On a worker: queues `call` for the main thread, wakes it, blocks until it has run, and
/// rethrows what it threw. On the main thread: runs `call` at once.
SPAWNLINK_API void Synchronize(const std::function<void()>& call);
/// Queues `call` for the main thread without waiting for it.
SPAWNLINK_API void QueueOnMainThread(std::function<void()> call);

/// Main thread only: runs every call queued so far. When none is queued, waits up to `timeout`
/// for one (or for WakeMainThread). Returns true when any call ran.
SPAWNLINK_API bool CheckSynchronize(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

/// Sets the hook called on the queuing thread right after a call was queued (and by
/// WakeMainThread). The hook must be cheap and thread-safe; it typically posts to the host's
/// event loop. Empty: none.
SPAWNLINK_API void SetWakeMainThreadHook(std::function<void()> hook);
/// Ends a CheckSynchronize wait and calls the hook.
SPAWNLINK_API void WakeMainThread();

}  // namespace spawnlink
