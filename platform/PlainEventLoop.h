#pragma once
// The main loop of a host without a toolkit (a console program, a benchmark): runs the workers'
// synchronized calls and, when asked, delivers the host's own standard input and its interrupt
// signals (SIGINT, SIGTERM), everything on the calling (main) thread.
#include <functional>
#include <memory>
#include <string_view>

namespace spawnlink {

class PlainEventLoop {
 public:
  PlainEventLoop();   // installs the main thread's wake hook; throws std::system_error
  ~PlainEventLoop();  // removes the hook and restores what WatchInterrupts changed
  PlainEventLoop(const PlainEventLoop&) = delete;
  PlainEventLoop& operator=(const PlainEventLoop&) = delete;

  // Bytes read from standard input as they arrive; `on_end` once at its end or on a read error.
  void WatchStandardInput(std::function<void(std::string_view bytes)> on_data,
                          std::function<void()> on_end);
  // Each SIGINT or SIGTERM calls `on_interrupt`. Call before starting any thread: the signals are
  // blocked in the calling thread, and threads started later inherit that.
  void WatchInterrupts(std::function<void()> on_interrupt);

  // Dispatches until `done()` is true; it is checked before each wait.
  void Run(const std::function<bool()>& done);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace spawnlink
