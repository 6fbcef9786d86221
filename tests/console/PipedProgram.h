#pragma once
// Test helper: runs a program with its three standard streams on pipes, feeds its input and
// collects both outputs, every wait bounded by a deadline.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace spawnlink::test {

class PipedProgram {
 public:
  using Seconds = std::chrono::seconds;

  // Starts argv[0] (a path) with `argv`; throws std::system_error when it cannot.
  explicit PipedProgram(const std::vector<std::string>& argv);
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
  // signal N ended it, or -1 when the deadline passed.
  int Finish(Seconds timeout = Seconds(30));

  const std::string& Out() const noexcept { return out_; }
  const std::string& Err() const noexcept { return err_; }

 private:
  // Reads what is there, waiting up to `until`; false when nothing more can come.
  bool Collect(std::chrono::steady_clock::time_point until);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
};

// Runs `argv` with `input` as its whole standard input (then closed); returns the exit status.
int RunPiped(const std::vector<std::string>& argv, std::string_view input, std::string* out,
             std::string* err);

}  // namespace spawnlink::test
