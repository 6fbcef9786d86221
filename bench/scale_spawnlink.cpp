// bench-scale-spawnlink: many children at once in one host through TSpawnlink (POSIX). N
// components on one PlainEventLoop, each running one child at a time; a component whose child has
// ended starts the workload's next child, so N children run at once until the runs are used up.
//
//   bench-scale-spawnlink --workload long|short --n N [--runs R] [--writer PATH]
//
// Counts the lines delivered to OnGetStdOut and OnGetErrOut and prints the result line of
// HostFigures (host=spawnlink ...); the exit status is 1 when a run failed or a line is missing,
// 2 on a bad command line. See ScaleWorkload.h for the workloads.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <spawnlink/CommandLine.h>
#include <spawnlink/PlainEventLoop.h>
#include <spawnlink/Spawnlink.h>

#include "HostFigures.h"
#include "ScaleWorkload.h"

namespace {

using namespace spawnlink;
using namespace spawnlink::bench;

class Host {
 public:
  explicit Host(const ScaleWorkload& workload) : workload_(workload) {
    String option;
    for (std::size_t i = 1; i < workload.child.size(); ++i) {
      if (i > 1) option += ' ';
      option += QuoteArgument(workload.child[i]);
    }
    const String command_line = QuoteArgument(workload.child[0]);
    for (long i = 0; i < workload.at_once; ++i) {
      auto link = std::make_unique<TSpawnlink>(nullptr);
      link->SetCommandLine(command_line);
      link->SetOption(option);
      link->SetLineFeedChar(TLFChar::LF);
      link->SetOnGetStdOut([this](std::uint32_t, const String&) { ++lines_; });
      link->SetOnGetErrOut([this](std::uint32_t, const String&) { ++lines_; });
      link->SetOnError([this](TSpawnlink&, TProcessError code) {
        std::fprintf(stderr, "bench-scale-spawnlink: OnError %d\n", static_cast<int>(code));
      });
      link->SetOnExit([this, i](TSpawnlink&, std::int32_t code) {
        figures_.Sample();
        if (code != 0) ++failed_;
        ++ended_;
        free_slots_.push_back(i);
      });
      links_.push_back(std::move(link));
    }
  }

  int Run() {
    PlainEventLoop loop;
    figures_.Start();
    for (long i = 0; i < workload_.at_once; ++i) Start(i);
    figures_.Sample(true);
    // The next children start outside the events, once the loop has returned to here.
    while (ended_ < started_) {
      loop.Run([this] { return !free_slots_.empty() || ended_ == started_; });
      std::vector<long> slots;
      slots.swap(free_slots_);
      for (long slot : slots) {
        if (started_ < workload_.runs) Start(slot);
      }
    }
    figures_.Stop();
    return figures_.Report("spawnlink", workload_, lines_, failed_);
  }

 private:
  void Start(long slot) {
    ++started_;
    if (!links_[static_cast<std::size_t>(slot)]->Execute()) {
      ++failed_;
      ++ended_;
      free_slots_.push_back(slot);
    }
    figures_.Sample();
  }

  const ScaleWorkload& workload_;
  std::vector<std::unique_ptr<TSpawnlink>> links_;
  std::vector<long> free_slots_;  // slots whose child has ended, to be given the next one
  long started_ = 0;
  long ended_ = 0;
  long failed_ = 0;
  std::uint64_t lines_ = 0;
  HostFigures figures_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto workload = ScaleWorkloadOrUsage("bench-scale-spawnlink", argc, argv);
  if (!workload) return 2;
  Host host(*workload);
  return host.Run();
}
