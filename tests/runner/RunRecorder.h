#pragma once
// Test fixture: a TSpawnlink whose events are written down as text, with a main loop that runs
// the worker's synchronized calls until a condition holds or a deadline passes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <spawnlink/Spawnlink.h>
#include <spawnlink/Strings.h>

namespace spawnlink::testing {

// The command line parts that start bin/<program> with `arguments` as its exact argv.
struct ChildCommand {
  std::string program;
  std::string option;
};
ChildCommand Child(const std::string& program, std::initializer_list<std::string> arguments);

// Runs one short child to its end, so that what a host keeps for its whole life once it has
// started a child (the channel to its host-death guard, on POSIX) is there before a count of what
// later runs leave behind. False when that run failed.
bool StartHostWideHelpers();

class RunRecorder {
 public:
  RunRecorder();
  virtual ~RunRecorder() = default;

  // Sets CommandLine and Option for `program` in the bin folder.
  void Use(const std::string& program, std::initializer_list<std::string> arguments);

  // Runs synchronized calls until `done()` or the deadline; false when the deadline passed.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30));
  bool RunUntilExit(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return RunUntil([this] { return exits > 0; }, limit);
  }
  bool HasEvent(const std::string& event) const;

  TStringList out_sink;
  TStringList err_sink;
  // "execute", "out:LINE", "err:LINE", "error:CODE", "terminate", "exit:CODE", in order.
  std::vector<std::string> events;
  int exits = 0;
  std::int32_t exit_code = 0;
  std::uint32_t text_pid = 0;     // the process id the last text event carried
  bool off_main_thread = false;   // an event or sink append ran on another thread
  bool sink_after_event = false;  // an event saw its line not yet in its sink
  // Last, so that it goes first: a run it still has delivers into the members above.
  TSpawnlink link{nullptr};

 private:
  std::thread::id main_ = std::this_thread::get_id();
};

}  // namespace spawnlink::testing
