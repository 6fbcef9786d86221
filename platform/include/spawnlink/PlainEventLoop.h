#pragma once
/// @file
/// The main loop of a host without a toolkit (a console program, a benchmark): runs the workers'
/// synchronized calls, writes the host's standard output and standard error without ever
/// blocking, and, when asked, delivers the host's own standard input and its stop signals,
/// everything on the calling (main) thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include <spawnlink/Export.h>

namespace spawnlink {

/// The main loop of a host without a toolkit. Everything it delivers (the workers' synchronized
/// calls, input, interrupts, write errors) runs on the thread that calls Run, the main thread.
/// Not copyable.
class SPAWNLINK_API PlainEventLoop {
 public:
  /// One of the host's outputs: its standard output or its standard error.
  enum class Output { kStandardOutput, kStandardError };

  PlainEventLoop();   ///< Installs the main thread's wake hook; throws std::system_error.
  ~PlainEventLoop();  ///< Removes the hook and restores what WatchInterrupts changed.
  PlainEventLoop(const PlainEventLoop&) = delete;
  PlainEventLoop& operator=(const PlainEventLoop&) = delete;

  /// Calls `on_data` with the bytes read from standard input as they arrive, and `on_end` once
  /// at its end or on a read error (a directory, EIO). Input that is non-blocking is waited
  /// for; nothing is read after the end.
  void WatchStandardInput(std::function<void(std::string_view bytes)> on_data,
                          std::function<void()> on_end);

  /// Each stop signal calls `on_interrupt` with its number. On POSIX these are SIGINT, SIGTERM,
  /// SIGHUP and SIGQUIT; one the process was started with ignored (nohup, a background job) stays
  /// ignored and is not watched, one it was started with blocked is watched all the same (one
  /// already pending is delivered by the first Run). Call before starting any thread: the signals
  /// are blocked in the calling thread, and threads started later inherit that. On Windows the
  /// console's control events arrive as SIGINT (Ctrl+C), SIGBREAK (Ctrl+Break) and SIGTERM
  /// (closing the console, log-off, shutdown). Interrupts are delivered even while the workers'
  /// calls are held back (SetOutputLimit).
  void WatchInterrupts(std::function<void(int signal_number)> on_interrupt);

  /// Queues `bytes` for one of the host's outputs. Run writes them as the output takes them: it
  /// waits until the output can take more (a slow, paused or non-blocking reader), and never
  /// blocks in a write. Once a write has failed, that output's bytes are dropped.
  void Write(Output output, std::string_view bytes);
  /// Bytes queued for `output` and not yet written.
  std::size_t Pending(Output output) const noexcept;
  /// Sets the handler called from Run once per output, when a write to it fails (EPIPE, EIO,
  /// ENOSPC...).
  void SetOnWriteError(std::function<void(Output output, std::error_code error)> on_error);
  /// While more than `limit` bytes are pending on the outputs together, Run holds back the
  /// workers' synchronized calls (the workers wait, and so, once its pipes are full, does their
  /// child) and only writes and delivers interrupts (and, on POSIX, input). 0 (the default): no
  /// limit.
  void SetOutputLimit(std::size_t limit) noexcept;

  /// Dispatches until `done()` is true; it is checked before each wait. Throws std::system_error
  /// when waiting fails for another reason than an interruption.
  void Run(const std::function<bool()>& done);

 private:
  // Whether Run holds back the synchronized calls now: more than the output limit is pending.
  SPAWNLINK_LOCAL bool HoldsCalls() const noexcept;

  struct State;  // each platform's own
  std::unique_ptr<State> state_;
  // What SetOnWriteError and SetOutputLimit set, the same on every platform.
  std::function<void(Output output, std::error_code error)> on_write_error_;
  std::size_t output_limit_ = 0;
};

}  // namespace spawnlink
