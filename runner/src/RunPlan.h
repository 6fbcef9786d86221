#pragma once
// TRunPlan: one run as the component's settings made it when Execute began it. The child's start
// and the run are built from it alone, so that settings changed during a run apply to
// the next one, and a new setting reaches a run through this one value.
#include <cstdint>
#include <memory>

#include <spawnlink/RunSettings.h>
#include <spawnlink/String.h>
#include <spawnlink/ThreadPriority.h>

#include "RunFeed.h"
#include "UniqueHandle.h"

namespace spawnlink {

struct TRunPlan {
  String CommandLine;  // the component's CommandLine + " " + Option
  std::uint32_t PriorityClass = 0;
  TThreadPriority ThreadPriority = TThreadPriority::tpNormal;
  String Separator;       // where the output is cut into lines
  bool DropCR = false;    // CRLFOrLF, AnyLineEnd: a CR right before the LF goes with it
  bool LoneCR = false;    // AnyLineEnd: a lone CR ends a line too
  String InputLineEnd;    // what a line sent to the child ends with (a terminal's Enter for CR LF)
  TRunSettings Settings;  // everything else
  // A chain of runs: the run reads another component's output (its own link), or its output goes
  // to another component's input (that component's link); null when it does not.
  std::shared_ptr<TRunFeed> FedBy;
  std::shared_ptr<TRunFeed> Feeds;
};

// The parent's ends of a started child's pipes (in terminal mode, of its terminal), from the
// start until the run takes them over. An end is invalid when its stream does not pass
// through the host: standard error merged into standard output, a file, a chain of runs.
struct TChildPipes {
  os::UniqueHandle StdOutRead;
  os::UniqueHandle ErrOutRead;
  os::UniqueHandle StdInWrite;
};

}  // namespace spawnlink
