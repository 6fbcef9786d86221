/*
 * Runs one command to its end on the main thread and returns what it wrote, for callers that want
 * a result rather than events. A private TSpawnlink is set up from the options, and its output
 * handlers feed a Collector that appends to the result until CollectLimit is reached, then stops
 * the child. After the start the whole input is queued and closed, and the host's queue is pumped
 * until OnExit marks the end.
 */
#include <algorithm>
#include <chrono>

#include <spawnlink/MainThread.h>
#include <spawnlink/RunToEnd.h>
#include <spawnlink/Spawnlink.h>
#include <spawnlink/StartError.h>

#include "InsideCall.h"

namespace spawnlink {
namespace {

// What the run's output events add to the result, within the limit.
class Collector {
 public:
  Collector(TRunToEndResult& result, const TRunToEndOptions& options, TSpawnlink& link)
      : result_(result), options_(options), link_(link) {}

  void Take(bool error, const String& text) {
    if (result_.LimitReached) return;
    const std::size_t limit = options_.CollectLimit;
    // A limit of 0 means no limit. Subtracting keeps the test free of overflow, since kept_ never
    // passes the limit: with a limit of 10, 8 kept and a 5-byte text, 5 > 2 holds, so byte mode
    // keeps 2 more.
    if (limit != 0 && text.size() > limit - kept_) {
      // Bytes fill the limit exactly; a line past it is dropped whole.
      if (options_.Bytes) Keep(error, text.substr(0, limit - kept_));
      result_.LimitReached = true;
      // Later events still arrive while the child stops; the check on entry drops them.
      link_.Terminate();
      return;
    }
    Keep(error, text);
  }

 private:
  void Keep(bool error, const String& text) {
    // The limit counts bytes in both modes, so in line mode it is the lines' total size.
    kept_ += text.size();
    if (options_.Bytes) {
      (error ? result_.ErrOutBytes : result_.StdOutBytes) += text;
    } else {
      (error ? result_.ErrOut : result_.StdOut).push_back(text);
    }
  }

  TRunToEndResult& result_;
  const TRunToEndOptions& options_;
  TSpawnlink& link_;
  std::size_t kept_ = 0;
};

}  // namespace

TRunToEndResult RunToEnd(const TRunToEndOptions& Options, const String& Input) {
  TRunToEndResult result;
  if (!IsMainThread()) {
    result.ProcessError = peCreateProcess;
    result.Error = std::make_error_code(std::errc::operation_not_permitted);
    return result;
  }
  if (detail::InsideMainThreadCall()) {
    result.ProcessError = peCreateProcess;
    result.Error = StartError::kInsideEvent;
    return result;
  }

  if (!Input.empty() && !Options.Settings.InputFile.empty()) {
    // The child's standard input is either: neither is dropped without a word.
    result.ProcessError = peCreateProcess;
    result.Error = StartError::kInputTextAndFile;
    result.ErrorPath = Options.Settings.InputFile;
    return result;
  }

  // With no owner and a stack lifetime, the handlers' captures of locals stay valid until the end.
  TSpawnlink link(nullptr);
  TRunSettings settings = Options.Settings;
  settings.UncutOutput = Options.Bytes;
  // The whole input fits the queue, whatever its size.
  settings.InputQueueLimit = std::max(settings.InputQueueLimit, Input.size());
  link.SetSettings(settings);
  link.SetCommandLine(Options.CommandLine);
  link.SetLineFeedChar(Options.LineFeedChar);
  link.SetProcessPriority(Options.ProcessPriority);

  Collector collector(result, Options, link);
  link.SetOnGetStdOut([&](std::uint32_t, const String& text) { collector.Take(false, text); });
  link.SetOnGetErrOut([&](std::uint32_t, const String& text) { collector.Take(true, text); });
  link.SetOnError([&](TSpawnlink&, TProcessError error) { result.ProcessError = error; });
  bool ended = false;
  link.SetOnExit([&](TSpawnlink& sender, std::int32_t exit_code) {
    result.ExitCode = exit_code;
    result.Exit = sender.LastExit();
    ended = true;
  });

  // Start failures come back here; OnError may already have set ProcessError.
  if (!link.Execute()) {
    result.Error = link.LastError();
    result.ErrorPath = link.LastErrorPath();
    return result;
  }
  result.Started = true;
  if (!Input.empty()) link.SendText(Input);
  link.CloseInput();
  while (!ended) CheckSynchronize(std::chrono::milliseconds(1000));
  // Only a failed run leaves its cause in LastError at the end of the run.
  if (result.ProcessError == peRunFailed) result.Error = link.LastError();
  return result;
}

}  // namespace spawnlink
