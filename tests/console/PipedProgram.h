#pragma once
// Test helper: runs a program with its three standard streams on pipes, feeds its input and
// collects both outputs, every wait bounded by a deadline.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace spawnlink::testing {

class PipedProgram {
 public:
  using Seconds = std::chrono::seconds;

  // How the streams are given, when not as plain pipes.
  struct Setup {
    std::string in_path;           // standard input opened from this file instead
    std::string out_path;          // standard output opened on this file (e.g. /dev/full) instead
    std::string err_path;          // the same for standard error
    bool out_nonblocking = false;  // the standard output pipe is non-blocking for the program
    bool out_terminal = false;     // standard output is a terminal (raw), read from its master
    bool in_nonblocking = false;   // the standard input pipe is non-blocking for the program
  };

  // Starts argv[0] (a path) with `argv`; throws std::system_error when it cannot.
  explicit PipedProgram(const std::vector<std::string>& argv, const Setup& setup);
  explicit PipedProgram(const std::vector<std::string>& argv) : PipedProgram(argv, Setup{}) {}
  ~PipedProgram();  // kills and reaps the program if it still runs
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;

  void Write(std::string_view bytes);
  void CloseInput();
  // Stops reading its standard output, as a reader that goes away does.
  void CloseOutput();
  void Signal(int signal_number);

  // Collects output until standard output contains `text`; false when the deadline passed or
  // both outputs ended first.
  bool WaitForOutput(std::string_view text, Seconds timeout = Seconds(30));
  // Collects both outputs to their end and reaps the program. Its exit status, 128 + N when
  // signal N ended it, or -1 when the deadline passed. A `read_size` reads that much at most
  // each time, with a short pause after each read: a slow reader.
  int Finish(Seconds timeout = Seconds(30), std::size_t read_size = 0);
  // Waits until at least `bytes` wait unread in the standard output pipe, reading nothing from
  // it; false when the deadline passed first.
  bool WaitForOutputBacklog(std::size_t bytes, Seconds timeout = Seconds(30));
  // Reaps the program without reading its standard output (standard error is read). Its exit
  // status as Finish gives it, or -1 when the deadline passed.
  int WaitForExit(Seconds timeout = Seconds(30));

  pid_t Pid() const noexcept { return pid_; }
  const std::string& Out() const noexcept { return out_; }
  const std::string& Err() const noexcept { return err_; }

 private:
  // Reads what is there, waiting up to `until`; false when nothing more can come.
  bool Collect(std::chrono::steady_clock::time_point until, std::size_t read_size = 0,
               bool read_out = true);
  // The exit status once the program has ended, -1 while it runs; never blocks.
  int Reap();

  pid_t pid_ = -1;
  int in_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
};

// The process id in the first "GetText[PrcessID:<pid>]" of `text`, or -1.
pid_t ChildPidIn(const std::string& text);
// Waits until no process `pid` exists any more (ended and reaped); false when the deadline passed.
bool WaitUntilGone(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(30));
// Waits until process `pid` sleeps in a write to a full pipe; false when the deadline passed.
bool WaitUntilBlockedInPipeWrite(pid_t pid,
                                 std::chrono::seconds timeout = std::chrono::seconds(30));

// Runs `argv` with `input` as its whole standard input (then closed); returns the exit status.
int RunPiped(const std::vector<std::string>& argv, std::string_view input, std::string* out,
             std::string* err);

}  // namespace spawnlink::testing
