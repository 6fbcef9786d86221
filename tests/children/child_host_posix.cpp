// A host that starts a child through the platform layer, has the pid of the process to watch
// written on its standard output with a line end, then waits to be killed.
//   child-host          starts `sleep 100`, to die with the host, and writes its pid
//   child-host keep     the same with kill_on_host_exit false
//   child-host tree     starts a shell that starts `sleep 100` in its process group and writes
//                       that grandchild's pid itself (its standard output is the host's)
//   child-host thread   starts `sleep 100` from a thread of its own, which then ends
//   child-host large    touches 64 MiB of memory of its own first, then does as child-host
//   child-host runs     starts three runs of `sleep 100` through TSpawnlink, writes their pids
//                       (one a line), then runs its main thread's queue
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <spawnlink/MainThread.h>
#include <spawnlink/Spawnlink.h>

#include "Process.h"

namespace {

// The runs of the "runs" mode: what the engine does for them is what is watched.
[[noreturn]] void HostRuns() {
  std::unique_ptr<spawnlink::TSpawnlink> runs[3];
  for (auto& run : runs) {
    run = std::make_unique<spawnlink::TSpawnlink>(nullptr);
    run->SetCommandLine("sleep 100");
    if (!run->Execute()) {
      std::fprintf(stderr, "child-host: %s\n", run->LastError().message().c_str());
      std::exit(1);
    }
    std::printf("%u\n", static_cast<unsigned>(run->dwProcessID()));
  }
  std::fflush(stdout);
  for (;;) spawnlink::CheckSynchronize(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  namespace os = spawnlink::os;
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "runs") == 0) HostRuns();
  if (std::strcmp(mode, "large") == 0) {
    static std::vector<char> memory;
    memory.assign(std::size_t{64} << 20, 1);
  }
  const bool tree = std::strcmp(mode, "tree") == 0;
  os::StartInfo info;
  info.command_line = tree ? "/bin/sh -c 'sleep 100 & echo $!; wait'" : "sleep 100";
  info.kill_on_host_exit = std::strcmp(mode, "keep") != 0;
  if (tree) info.std_output = STDOUT_FILENO;
  std::unique_ptr<os::Process> child;
  std::error_code error;
  auto start = [&] { error = os::Process::Start(info, child); };
  if (std::strcmp(mode, "thread") == 0) {
    std::thread starter(start);
    starter.join();
  } else {
    start();
  }
  if (error) {
    std::fprintf(stderr, "child-host: %s\n", error.message().c_str());
    return 1;
  }
  if (!tree) {
    std::printf("%u\n", static_cast<unsigned>(child->Id()));
    std::fflush(stdout);
  }
  for (;;) ::pause();
}
