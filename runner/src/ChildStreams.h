#pragma once
// TChildStreams: the standard streams of one run's child, made from the run's plan for its start.
// Each stream is a pipe to the host, a file the component opens, the pipe of a chain of runs, or
// the terminal:
// - input: another run's output (the plan's FedBy), else InputFile, else the terminal, else a
//   pipe that the host writes;
// - output: another run's input (the plan's Feeds), else OutputFile, else the terminal, else a
//   pipe that the host reads;
// - error: wherever the output goes when merged; else ErrOutFile (the output's very handle when
//   it is the output's file by any name, so that both keep their order); else a pipe.
// Files are told apart by their identity (os::IdentifyFile), not their names: an output or error
// file that is the input file, and is not appended to, fails the start before it is emptied.
#include <memory>
#include <system_error>

#include <spawnlink/SpawnlinkTypes.h>
#include <spawnlink/String.h>

#include "Pipe.h"
#include "Process.h"
#include "RunPlan.h"
#include "Terminal.h"
#include "UniqueHandle.h"

namespace spawnlink {

class TChildStreams {
 public:
  TChildStreams() = default;
  TChildStreams(const TChildStreams&) = delete;
  TChildStreams& operator=(const TChildStreams&) = delete;

  // Makes every stream of `Plan`. On failure nothing is kept: `Failed` is OnError's code
  // (peCreatePipe for a pipe or the terminal, peCreateProcess for a file, a chain that cannot be
  // made, a terminal that cannot be had), and FailedPath names the file that could not be opened
  // or that is the input, if one failed.
  std::error_code Make(const TRunPlan& Plan, TProcessError& Failed);
  // The child's ends (and terminal) for its start.
  void Fill(os::StartInfo& Info) const;
  // After the start, whether it succeeded or not: the child has its own copies now, and ours
  // would keep its streams open after its end, so they are closed. A chain's write end taken by
  // a start that failed is closed too: the run it was to feed sees the end of its input. After a
  // start that succeeded, a chain's write end made for this child's input goes to its link, for
  // the run that feeds it.
  void CloseChildEnds(bool Started);
  // After the start: the host's ends, and the terminal of terminal mode (null otherwise).
  TChildPipes TakePipes();
  std::shared_ptr<os::Terminal> TakeTerminal() noexcept { return std::move(FTerminal); }
  // The file that could not be opened, after Make failed on one; empty otherwise.
  const String& FailedPath() const noexcept { return FFailedPath; }

 private:
  void Clear() noexcept;

  os::Pipe FInput, FOutput, FError;  // pipes to the host; unused ones stay invalid
  std::shared_ptr<os::Terminal> FTerminal;
  // Files and chain ends, held for the start only.
  os::UniqueHandle FInputEnd, FOutputEnd, FErrorEnd;
  // What the child gets for 0, 1 and 2 (invalid: the terminal for 0 and 1).
  os::NativeHandle FStdIn = os::kInvalidHandle;
  os::NativeHandle FStdOut = os::kInvalidHandle;
  os::NativeHandle FStdErr = os::kInvalidHandle;
  // The receiving side of a chain: the write end waits here until the start has succeeded.
  std::shared_ptr<TRunFeed> FFedBy;
  os::UniqueHandle FFeedWriteEnd;
  String FFailedPath;
};

}  // namespace spawnlink
