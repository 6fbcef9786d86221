#include "ConsoleRun.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include <spawnlink/EventText.h>
#include <spawnlink/PlainEventLoop.h>
#include <spawnlink/Spawnlink.h>
#include <spawnlink/StartError.h>

#include "ConsoleSystem.h"
#include "EventLines.h"
#include "ExitStatus.h"
#include "InputLines.h"

namespace spawnlink::console {
namespace {

using Output = PlainEventLoop::Output;

// How much output may wait for a slow reader before the child's lines are no longer taken: the
// loop then holds back the runner's deliveries (the worker waits for its batch to be taken, the
// child for room in its pipes) and only writes and watches the stop signals, so that a stop still
// works while the reader is paused. One delivery may add a batch on top of this.
constexpr std::size_t kOutputLimit = 4 * 1024 * 1024;

// The longest line a terminal that edits lines takes.
constexpr std::size_t kTerminalLineLimit = 4095;

// What the run cost, as --usage writes it: "spawnlink-console: user 0.150 s, system 0.002 s,
// peak memory 2648 KiB".
std::string UsageLine(const TExitInfo& exit) {
  if (!exit.UsageKnown) return "spawnlink-console: what the run cost is not known";
  char text[160];
  std::snprintf(text, sizeof text,
                "spawnlink-console: user %.3f s, system %.3f s, peak memory %llu KiB",
                static_cast<double>(exit.UserTime.count()) / 1e6,
                static_cast<double>(exit.SystemTime.count()) / 1e6,
                static_cast<unsigned long long>(exit.PeakMemory / 1024));
  return text;
}

// One run of the console: the loop, the component, and what their events have seen so far. Each
// event of the loop or of the component has a method of its own; Status decides the exit status
// from what they saw.
class ConsoleSession {
 public:
  explicit ConsoleSession(const ConsoleOptions& options);
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // Starts the child and runs the loop until the run has ended and its output is written (or
  // the console is ended at once); returns the console's exit status.
  int Run();

 private:
  // Loop events.
  void OnInterrupt(int signal_number);
  void OnWriteError(Output output, std::error_code error);
  void OnInputLine(const std::string& text);
  void OnInputEnd();
  // Component events.
  void OnExecute();
  void OnLine(Output output, std::uint32_t process_id, const String& text);
  void OnPending(Output output, std::uint32_t process_id, const String& text);
  void OnTerminate();
  void OnError(TProcessError error);
  void OnExit(std::int32_t exit_code);

  // Writes `text` unless the console is ending at once: what the run still delivers then (inside
  // the component's destructor) goes nowhere.
  void Write(Output output, std::string_view text);
  // Stops the child once; further calls do nothing.
  void Stop();
  // Sends `text` to the child as a line (with its line end) or as it is; a refused one stops it.
  void Send(const std::string& text, bool line);
  void Start();
  bool Written() const;
  int Status() const;

  const ConsoleOptions& options_;

  // The signal that ends the console at once, whatever is still waiting (-1: its loop broke).
  int forced_by_ = 0;
  // The first stop signal, and whether a second one had the runner kill at once.
  int stop_signal_ = 0;
  bool killed_at_once_ = false;
  // The signal on which the console stopped the child: only once the stop has reached a running
  // child (OnTerminate); a child that had already ended keeps its own status.
  int stopped_by_ = 0;
  bool stop_requested_ = false;
  bool output_failed_ = false;
  bool reader_gone_ = false;  // an output failed as its reader had gone
  bool input_refused_ = false;
  // The run is over: it ended with OnExit, or it never started.
  bool run_over_ = false;
  // Execute threw: the console's own failure.
  bool start_threw_ = false;
  bool start_failed_ = false;  // OnError with a start's error
  int start_failed_status_ = kStartFailedStatus;
  // How the run ended, from OnExit.
  bool exited_ = false;
  TExitInfo last_exit_;
  std::int32_t exit_code_ = 0;

  PlainEventLoop loop_;
  std::optional<TSpawnlink> spawnlink_;
  std::string line_;  // reused: events run on the main thread only
  InputLines input_;
};

ConsoleSession::ConsoleSession(const ConsoleOptions& options)
    : options_(options),
      spawnlink_(std::in_place, nullptr),
      input_([this](const std::string& text) { OnInputLine(text); }) {
  loop_.SetOutputLimit(kOutputLimit);
  loop_.WatchInterrupts([this](int signal_number) { OnInterrupt(signal_number); });
  loop_.SetOnWriteError(
      [this](Output output, std::error_code error) { OnWriteError(output, error); });

  TSpawnlink& link = *spawnlink_;
  link.SetCommandLine(CommandLineOf(options_));
  link.SetOption(OptionOf(options_));
  link.SetLineFeedChar(options_.line_end);
  link.SetProcessPriority(options_.priority);
  link.SetSettings(options_.run);
  link.SetOnExecute([this](TSpawnlink&) { OnExecute(); });
  link.SetOnGetStdOut([this](std::uint32_t process_id, const String& text) {
    OnLine(Output::kStandardOutput, process_id, text);
  });
  link.SetOnGetErrOut([this](std::uint32_t process_id, const String& text) {
    OnLine(Output::kStandardError, process_id, text);
  });
  link.SetOnGetPendingStdOut([this](std::uint32_t process_id, const String& text) {
    OnPending(Output::kStandardOutput, process_id, text);
  });
  link.SetOnGetPendingErrOut([this](std::uint32_t process_id, const String& text) {
    OnPending(Output::kStandardError, process_id, text);
  });
  link.SetOnTerminate([this](TSpawnlink&) { OnTerminate(); });
  link.SetOnError([this](TSpawnlink&, TProcessError error) { OnError(error); });
  link.SetOnExit([this](TSpawnlink&, std::int32_t exit_code) { OnExit(exit_code); });

  // With --input the child reads its file: the console's own input is not read at all.
  if (options_.run.InputFile.empty()) {
    loop_.WatchStandardInput([this](std::string_view bytes) { input_.Feed(bytes); },
                             [this] { OnInputEnd(); });
  }
}

int ConsoleSession::Run() {
  try {
    Start();
    // The run ends with its OnExit; the console once everything has been written.
    loop_.Run([this] { return forced_by_ != 0 || (run_over_ && Written()); });
  } catch (const std::system_error& error) {
    // The loop cannot wait any more: stop the child, and say why as the last thing. The loop
    // being broken, this one line is written directly.
    forced_by_ = -1;
    spawnlink_.reset();
    std::fprintf(stderr, "spawnlink-console: %s\n", error.what());
    std::fflush(stderr);
    return Status();
  }
  if (forced_by_ != 0) spawnlink_.reset();  // kills the child, if it still runs
  return Status();
}

void ConsoleSession::Start() {
  bool started = false;
  try {
    started = spawnlink_->Execute();
  } catch (const std::exception& error) {
    loop_.Write(Output::kStandardError, std::string("spawnlink-console: ") + error.what() + "\n");
    start_threw_ = true;
  }
  if (!started) run_over_ = true;
}

// Every status the console ends a run with, in order of precedence.
int ConsoleSession::Status() const {
  if (forced_by_ < 0) return kConsoleFailedStatus;
  if (forced_by_ > 0) return SignalStatusOf(forced_by_);
  if (start_threw_) return kConsoleFailedStatus;
  if (start_failed_) return start_failed_status_;
  if (reader_gone_) return ReaderGoneStatus();
  if (output_failed_ || input_refused_) return kConsoleFailedStatus;
  if (!exited_) return kConsoleFailedStatus;  // it did not start, and OnError did not say why
  return ExitStatusOf(last_exit_, exit_code_, stopped_by_);
}

// The first stop request stops the child (with its grace), and the run ends as usual once its
// output is out. A second one while the child may still be in its grace has the runner kill it
// at once; any further one (or a second one when there is no grace to cut short) ends the
// console at once, whatever is still waiting to be written.
void ConsoleSession::OnInterrupt(int signal_number) {
  if (stop_signal_ == 0) {
    stop_signal_ = signal_number;
    Stop();
  } else if (!killed_at_once_ && options_.run.TerminateGrace.count() > 0 &&
             spawnlink_->IsRunning()) {
    killed_at_once_ = true;
    spawnlink_->Terminate();
  } else if (forced_by_ == 0) {
    forced_by_ = signal_number;
  }
}

void ConsoleSession::OnWriteError(Output output, std::error_code error) {
  output_failed_ = true;
  if (IsReaderGoneError(error)) {
    // The reader has gone, as `| head` does once it has what it wants: a filter then ends
    // quietly, as one that SIGPIPE ends would, and its child with it.
    reader_gone_ = true;
  } else if (output == Output::kStandardOutput) {
    loop_.Write(Output::kStandardError,
                "spawnlink-console: cannot write standard output: " + error.message() + "\n");
  }
  // Nobody sees the child's output any more: stop it rather than run on blind.
  Stop();
}

// Each line of the console's input goes to the child with the input line end.
void ConsoleSession::OnInputLine(const std::string& text) {
  Send(text, true);
}

// At the end of the console's input, an unfinished last line goes as it is (it had no line end),
// and the child's input is closed, so that a child reading to its end (`sort`, `cat`) sees it.
void ConsoleSession::OnInputEnd() {
  const std::string rest = input_.TakeRest();
  if (!rest.empty()) Send(rest, false);
  spawnlink_->CloseInput();
}

void ConsoleSession::OnExecute() {
  Write(Output::kStandardOutput, "Execute\n");
}

void ConsoleSession::OnLine(Output output, std::uint32_t process_id, const String& text) {
  BuildGetTextLine(line_, process_id, text, options_.raw);
  Write(output, line_);
}

// An unfinished line that has waited (--pending): its text so far, on the stream it came from.
void ConsoleSession::OnPending(Output output, std::uint32_t process_id, const String& text) {
  BuildPendingLine(line_, process_id, text, options_.raw);
  Write(output, line_);
}

void ConsoleSession::OnTerminate() {
  stopped_by_ = stop_signal_;
  Write(Output::kStandardOutput, "Terminated\n");
  // The runner stops the child once it is given its turn: from now on the run's deliveries are
  // taken whatever is pending. What they add is what the child had written by then, which its
  // pipes and the runner's batches bound, and what it writes during its grace.
  loop_.SetOutputLimit(0);
}

void ConsoleSession::OnError(TProcessError error) {
  start_failed_ = error != peRunFailed;
  Write(Output::kStandardError, ErrorLine(error) + "\n");
  // What failed and why, in words: the program, the working folder or a stream's file.
  const std::error_code cause = spawnlink_->LastError();
  if (cause) {
    Write(Output::kStandardError,
          "spawnlink-console: " + ErrorReasonText(cause, spawnlink_->LastErrorPath()) + "\n");
  }
  if (start_failed_) start_failed_status_ = StartFailedStatusOf(cause);
}

void ConsoleSession::OnExit(std::int32_t exit_code) {
  run_over_ = true;
  exited_ = true;
  last_exit_ = spawnlink_->LastExit();
  exit_code_ = exit_code;
  Write(Output::kStandardOutput, ExitLine(exit_code) + "\n");
  if (options_.usage) Write(Output::kStandardError, UsageLine(last_exit_) + "\n");
}

void ConsoleSession::Write(Output output, std::string_view text) {
  if (forced_by_ == 0) loop_.Write(output, text);
}

void ConsoleSession::Stop() {
  if (stop_requested_) return;
  stop_requested_ = true;
  spawnlink_->Terminate();
}

// A line the child's input refuses (in terminal mode, one longer than the terminal takes) is not
// sent cut: the console says so and stops the child, rather than run on with a gap in its input,
// and its status says that the run failed.
void ConsoleSession::Send(const std::string& text, bool line) {
  if (input_refused_ || !spawnlink_->IsRunning()) return;
  if (line ? spawnlink_->SendLine(text) : spawnlink_->SendText(text)) return;
  input_refused_ = true;
  const bool too_long = options_.run.Terminal && text.size() > kTerminalLineLimit;
  Write(Output::kStandardError, "spawnlink-console: an input line of " +
                                    std::to_string(text.size()) + " bytes was refused: " +
                                    (too_long ? "longer than the terminal takes (4095 bytes)"
                                              : "the child's input queue is full") +
                                    "; the child is stopped\n");
  Stop();
}

bool ConsoleSession::Written() const {
  return loop_.Pending(Output::kStandardOutput) == 0 && loop_.Pending(Output::kStandardError) == 0;
}

}  // namespace

int RunConsole(const ConsoleOptions& options) {
  PrepareSignalsForRuns();
  ConsoleSession session(options);
  return session.Run();
}

}  // namespace spawnlink::console
