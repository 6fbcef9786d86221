#pragma once
/// @file
/// RunToEnd: one call that runs a program to its end and hands back what it wrote and how it
/// ended, for a program without an event loop of its own (a tool, a test, a script's host).
///
/// @code
/// spawnlink::TRunToEndOptions options;
/// options.CommandLine = "git rev-parse HEAD";
/// options.Settings.Timeout = std::chrono::seconds(10);
/// const spawnlink::TRunToEndResult result = spawnlink::RunToEnd(options);
/// if (!result.Started) std::fprintf(stderr, "%s\n", result.Error.message().c_str());
/// else if (result.ExitCode == 0 && !result.StdOut.empty()) use(result.StdOut[0]);
/// @endcode
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

#include <spawnlink/Export.h>
#include <spawnlink/RunSettings.h>
#include <spawnlink/SpawnlinkTypes.h>
#include <spawnlink/String.h>

namespace spawnlink {

/// What RunToEnd runs and how.
struct TRunToEndOptions {
  /// The program and its arguments, as TSpawnlink's CommandLine (split the same way).
  String CommandLine;
  /// The run's settings, as TSpawnlink::SetSettings takes them: working folder, environment,
  /// Timeout (a run that lasts longer is stopped, and Exit.Reason tells erTimedOut, also when
  /// the child answers the stop's request with a status of its own), files for
  /// its streams, merged output.
  TRunSettings Settings;
  /// Where the output is cut into lines; at LF with a CR before it dropped by default.
  TLFChar LineFeedChar = TLFChar::CRLFOrLF;
  /// Whether the output is kept as the bytes the child wrote (StdOutBytes, ErrOutBytes) instead
  /// of as lines (StdOut, ErrOut).
  bool Bytes = false;
  /// The most bytes of output and error kept, together: lines count without their separators.
  /// Once the child writes more, the run is stopped as Terminate stops it, what comes past the
  /// limit is dropped, and the result tells LimitReached. 0: no limit. 64 MiB by default.
  std::size_t CollectLimit = std::size_t{64} << 20;
  /// The child's priority class.
  TProcessPriority ProcessPriority = TProcessPriority::ppNormal;
};

/// What RunToEnd found.
struct TRunToEndResult {
  /// Whether the child started. When it did not, Error says why and nothing else is set.
  bool Started = false;
  /// OnError's code when the start failed (peCreatePipe, peCreateProcess) or the run failed
  /// after it (peRunFailed); 0 otherwise.
  TProcessError ProcessError = 0;
  /// The cause of a failure, as TSpawnlink::LastError tells it: the system's error, a command
  /// line's, a file's (StreamFileErrorCategory, with ErrorPath), StartError::kInsideEvent for a
  /// call made inside an event or a queued call, StartError::kInputTextAndFile for input text
  /// given with an input file, std::errc::operation_not_permitted for one made off the main
  /// thread.
  std::error_code Error;
  /// The file or folder that failed the start, as TSpawnlink::LastErrorPath tells it.
  String ErrorPath;
  /// The run's exit code, as OnExit reports it.
  std::int32_t ExitCode = 0;
  /// How the run ended: the reason, the status, the signal, what it cost.
  TExitInfo Exit;
  /// The lines of standard output (when not Bytes).
  std::vector<String> StdOut;
  /// The lines of standard error (when not Bytes).
  std::vector<String> ErrOut;
  /// The bytes of standard output (when Bytes).
  String StdOutBytes;
  /// The bytes of standard error (when Bytes).
  String ErrOutBytes;
  /// Whether the output reached CollectLimit, so that the run was stopped and the rest dropped.
  bool LimitReached = false;
};

/// Runs `Options.CommandLine` to its end, on the calling thread: the child gets `Input` on its
/// standard input, which then ends, or the file Settings.InputFile names. Given both (`Input` not
/// empty), it starts nothing and fails with StartError::kInputTextAndFile, the file in ErrorPath.
/// The call
/// runs the main thread's queue itself (CheckSynchronize) until the run has ended, so it belongs
/// where a PlainEventLoop could run: on the main thread, outside every event and queued call.
/// Called inside one (an event of a component, a call a toolkit's loop runs for the queue) it
/// starts nothing and fails with StartError::kInsideEvent, since the events of other runs would
/// otherwise run inside that one. Other components' queued calls that arrive meanwhile run in
/// here as their loop would run them.
SPAWNLINK_API TRunToEndResult RunToEnd(const TRunToEndOptions& Options, const String& Input = {});

}  // namespace spawnlink
