// A host that starts `child-script hang` through the platform layer, writes the sleeper's process
// id and a line end on its standard output, then waits to be killed. With "keep" the sleeper is
// started with kill_on_host_exit false, otherwise true.
//   child-host [keep]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "Process.h"

int main(int argc, char** argv) {
  namespace os = spawnlink::os;
  os::StartInfo info;
  info.command_line = "child-script hang";
  info.kill_on_host_exit = !(argc > 1 && std::strcmp(argv[1], "keep") == 0);
  std::unique_ptr<os::Process> sleeper;
  if (std::error_code error = os::Process::Start(info, sleeper)) {
    std::fprintf(stderr, "child-host: %s\n", error.message().c_str());
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(sleeper->Id()));
  std::fflush(stdout);
  for (;;) ::Sleep(INFINITE);
}
