#include "ConsoleRun.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include <spawnlink/EventText.h>
#include <spawnlink/PlainEventLoop.h>
#include <spawnlink/Spawnlink.h>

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

}  // namespace

int RunConsole(const ConsoleOptions& options) {
#ifdef SIGPIPE
  // A reader that goes away (`| head`) shows as a failed write, which stops the child below,
  // instead of killing this process and leaving the child unreported. Children start with
  // SIGPIPE at its default all the same.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGCHLD
  // A parent that ignores SIGCHLD would have the system reap the child at once, and its exit
  // code would be lost.
  std::signal(SIGCHLD, SIG_DFL);
#endif

  PlainEventLoop loop;
  loop.SetOutputLimit(kOutputLimit);
  std::optional<TSpawnlink> spawnlink(std::in_place, nullptr);

  // Once the console ends at once, what the run still delivers (inside the component's
  // destructor) goes nowhere.
  int forced_by = 0;
  const auto write = [&](Output output, std::string_view text) {
    if (forced_by == 0) loop.Write(output, text);
  };

  bool terminated = false;
  const auto terminate = [&] {
    if (terminated) return;
    terminated = true;
    spawnlink->Terminate();
  };
  // The first stop request stops the child (with its grace), and the run ends as usual once its
  // output is out. A second one while the child may still be in its grace has the runner kill it
  // at once; any further one (or a second one when there is no grace to cut short) ends the
  // console at once, whatever is still waiting to be written.
  int stop_signal = 0;
  bool killed_at_once = false;
  loop.WatchInterrupts([&](int signal_number) {
    if (stop_signal == 0) {
      stop_signal = signal_number;
      terminate();
    } else if (!killed_at_once && options.run.TerminateGrace.count() > 0 &&
               spawnlink->IsRunning()) {
      killed_at_once = true;
      spawnlink->Terminate();
    } else if (forced_by == 0) {
      forced_by = signal_number;
    }
  });

  bool output_failed = false;
  loop.SetOnWriteError([&](Output output, std::error_code error) {
    output_failed = true;
    if (output == Output::kStandardOutput) {
      loop.Write(Output::kStandardError,
                 "spawnlink-console: cannot write standard output: " + error.message() + "\n");
    }
    // Nobody sees the child's output any more: stop it rather than run on blind.
    terminate();
  });

  bool ended = false;
  bool start_failed = false;
  int status = kConsoleFailedStatus;
  spawnlink->SetCommandLine(CommandLineOf(options));
  spawnlink->SetOption(OptionOf(options));
  spawnlink->SetLineFeedChar(options.line_end);
  spawnlink->SetProcessPriority(options.priority);
  spawnlink->SetSettings(options.run);
  spawnlink->SetOnExecute([&](TSpawnlink&) { write(Output::kStandardOutput, "Execute\n"); });
  std::string line;  // reused: events run on the main thread only
  const auto get_text = [&](Output output) {
    return [&, output](std::uint32_t process_id, const String& text) {
      BuildGetTextLine(line, process_id, text, options.raw);
      write(output, line);
    };
  };
  spawnlink->SetOnGetStdOut(get_text(Output::kStandardOutput));
  spawnlink->SetOnGetErrOut(get_text(Output::kStandardError));
  // The signal on which the console stopped the child: only once the stop has reached a running
  // child (OnTerminate); a child that had already ended keeps its own status.
  int stopped_by = 0;
  spawnlink->SetOnTerminate([&](TSpawnlink&) {
    stopped_by = stop_signal;
    write(Output::kStandardOutput, "Terminated\n");
    // The runner stops the child once it is given its turn: from now on the run's deliveries are
    // taken whatever is pending. What they add is what the child had written by then, which its
    // pipes and the runner's batches bound, and what it writes during its grace.
    loop.SetOutputLimit(0);
  });
  int start_failed_status = kStartFailedStatus;
  spawnlink->SetOnError([&](TSpawnlink& director, TProcessError error) {
    start_failed = error != peRunFailed;
    write(Output::kStandardError, ErrorLine(error) + "\n");
    // Why, in the system's words (or the command line's own).
    const std::error_code cause = director.LastError();
    if (IsWorkingDirectoryError(cause)) {
      write(Output::kStandardError, "spawnlink-console: --cwd " + options.run.WorkingDirectory +
                                        ": " + cause.message() + "\n");
    } else if (cause) {
      write(Output::kStandardError,
            "spawnlink-console: " + options.program + ": " + cause.message() + "\n");
    }
    if (start_failed) start_failed_status = StartFailedStatusOf(cause);
  });
  spawnlink->SetOnExit([&](TSpawnlink& director, std::int32_t exit_code) {
    ended = true;
    status = ExitStatusOf(director.LastExit(), exit_code, stopped_by);
    write(Output::kStandardOutput, ExitLine(exit_code) + "\n");
  });

  // Each line of the console's input goes to the child with the input line end. At the end of
  // that input, an unfinished last line goes as it is (it had no line end), and the child's input
  // is closed, so that a child reading to its end (`sort`, `cat`) sees it.
  // A line the child's input refuses (in terminal mode, one longer than the terminal takes) is
  // not sent cut: the console says so and stops the child, rather than run on with a gap in its
  // input, and its status says that the run failed.
  bool input_refused = false;
  const auto send = [&](const std::string& text, bool line) {
    if (input_refused || !spawnlink->IsRunning()) return;
    if (line ? spawnlink->SendLine(text) : spawnlink->SendText(text)) return;
    input_refused = true;
    const bool too_long = options.run.Terminal && text.size() > 4095;
    write(Output::kStandardError, "spawnlink-console: an input line of " +
                                      std::to_string(text.size()) + " bytes was refused: " +
                                      (too_long ? "longer than the terminal takes (4095 bytes)"
                                                : "the child's input queue is full") +
                                      "; the child is stopped\n");
    terminate();
  };
  InputLines input([&](const std::string& text) { send(text, true); });
  loop.WatchStandardInput([&](std::string_view bytes) { input.Feed(bytes); },
                          [&] {
                            const std::string rest = input.TakeRest();
                            if (!rest.empty()) send(rest, false);
                            spawnlink->CloseInput();
                          });

  const auto written = [&] {
    return loop.Pending(Output::kStandardOutput) == 0 && loop.Pending(Output::kStandardError) == 0;
  };
  try {
    bool started = false;
    try {
      started = spawnlink->Execute();
    } catch (const std::exception& error) {
      loop.Write(Output::kStandardError, std::string("spawnlink-console: ") + error.what() + "\n");
      start_failed = false;
      ended = true;
      status = kConsoleFailedStatus;
    }
    if (!started && !ended) {
      ended = true;
      status = start_failed ? start_failed_status : kConsoleFailedStatus;
    }
    // The run ends with its OnExit; the console once everything has been written.
    loop.Run([&] { return forced_by != 0 || (ended && written()); });
  } catch (const std::system_error& error) {
    // The loop cannot wait any more: stop the child, and say why as the last thing. The loop
    // being broken, this one line is written directly.
    forced_by = -1;
    spawnlink.reset();
    std::fprintf(stderr, "spawnlink-console: %s\n", error.what());
    std::fflush(stderr);
    return kConsoleFailedStatus;
  }
  if (forced_by != 0) {
    spawnlink.reset();  // kills the child, if it still runs
    return SignalStatusOf(forced_by);
  }
  if (start_failed) return start_failed_status;
  return output_failed || input_refused ? kConsoleFailedStatus : status;
}

}  // namespace spawnlink::console
