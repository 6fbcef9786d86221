#include "ConsoleRun.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "ExitStatus.h"
#include "InputLines.h"
#include "PlainEventLoop.h"
#include "Spawnlink.h"

namespace spawnlink::console {
namespace {

// Once a stream has failed (its reader went away), what follows is dropped without a try.
void Write(std::FILE* stream, std::string_view text) {
  if (!std::ferror(stream)) std::fwrite(text.data(), 1, text.size(), stream);
}

void WriteLine(std::FILE* stream, std::string_view text) {
  Write(stream, text);
  Write(stream, "\n");
}

// "GetText[PrcessID:<pid>]: <line>", the line's bytes unchanged, in one write to the buffer.
void WriteGetText(std::FILE* stream, std::uint32_t process_id, const String& text) {
  static std::string line;  // reused: events run on the main thread only
  line.assign("GetText[PrcessID:");
  line += std::to_string(process_id);
  line += "]: ";
  line += text;
  line += '\n';
  Write(stream, line);
}

}  // namespace

int RunConsole(const ConsoleOptions& options) {
  // Both outputs are flushed once per batch of events (below), not once per line.
  static char stdout_buffer[1 << 16];
  static char stderr_buffer[1 << 16];
  std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  std::setvbuf(stderr, stderr_buffer, _IOFBF, sizeof stderr_buffer);

#ifdef SIGPIPE
  // A reader that goes away (`| head`) shows as a failed write, which stops the child below,
  // instead of killing this process and leaving the child unreported. Children start with
  // SIGPIPE at its default all the same.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  PlainEventLoop loop;
  TSpawnlink spawnlink(nullptr);

  bool stopping = false;
  const auto stop = [&] {
    if (stopping) return;
    stopping = true;
    spawnlink.Terminate();
  };
  // Before Execute: the signals are blocked here and in the worker the run starts.
  loop.WatchInterrupts(stop);

  bool ended = false;
  bool start_failed = false;
  int status = 1;
  spawnlink.SetCommandLine(CommandLineOf(options));
  spawnlink.SetOption(OptionOf(options));
  spawnlink.SetLineFeedChar(options.line_end);
  spawnlink.SetProcessPriority(options.priority);
  spawnlink.SetOnExecute([](TSpawnlink&) { WriteLine(stdout, "Execute"); });
  spawnlink.SetOnGetStdOut(
      [](std::uint32_t process_id, const String& text) { WriteGetText(stdout, process_id, text); });
  spawnlink.SetOnGetErrOut(
      [](std::uint32_t process_id, const String& text) { WriteGetText(stderr, process_id, text); });
  spawnlink.SetOnTerminate([](TSpawnlink&) { WriteLine(stdout, "Terminated"); });
  spawnlink.SetOnError([&](TSpawnlink&, TProcessError error) {
    start_failed = true;
    WriteLine(stderr, "Error[ProcessError:" + std::to_string(error) + "]");
  });
  spawnlink.SetOnExit([&](TSpawnlink&, std::int32_t exit_code) {
    ended = true;
    status = ExitStatusOf(exit_code);
    WriteLine(stdout, "Exit[ExitCode:" + std::to_string(exit_code) + "]");
  });

  InputLines input([&](const std::string& line) { spawnlink.SendLine(line); });
  loop.WatchStandardInput([&](std::string_view bytes) { input.Feed(bytes); },
                          [&] { input.Finish(); });

  bool output_failed = false;
  const auto flush = [&] {
    const bool out_ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const bool err_ok = std::fflush(stderr) == 0 && !std::ferror(stderr);
    if (!out_ok || !err_ok) {
      // Nobody sees the child's output any more: stop it rather than run on blind.
      output_failed = true;
      stop();
    }
  };
  bool started = false;
  try {
    started = spawnlink.Execute();
  } catch (const std::exception& error) {
    flush();
    std::fprintf(stderr, "spawnlink-console: %s\n", error.what());
    return 1;
  }
  if (!started) {
    flush();
    return start_failed ? kStartFailedStatus : 1;
  }
  // The loop checks its condition each time it has dispatched what was there, before it waits:
  // the right moment to hand the batch of lines to whoever watches.
  loop.Run([&] {
    flush();
    return ended;
  });
  flush();
  if (start_failed) return kStartFailedStatus;
  return output_failed ? 1 : status;
}

}  // namespace spawnlink::console
