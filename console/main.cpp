// spawnlink-console: runs a console program as a child and talks to it from a terminal.
#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "ConsoleOptions.h"
#include "ConsoleRun.h"
#include "ExitStatus.h"

namespace {

#ifndef _WIN32
// A standard descriptor the console was started without is opened on /dev/null, before anything
// else can take its number: a pipe or an event of its own there would get its output lines. False
// when that cannot be done.
bool OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is `fd`: the ones below it are open by now.
    const int opened = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (opened != fd) return false;
  }
  return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  if (!OpenMissingStandardDescriptors()) return 1;
#endif
  using spawnlink::console::ParsedArguments;
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedArguments parsed = spawnlink::console::ParseConsoleArguments(words);
  const std::string_view usage = spawnlink::console::UsageText();
  switch (parsed.action) {
    case ParsedArguments::Action::kHelp:
      std::fwrite(usage.data(), 1, usage.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case ParsedArguments::Action::kUsageError:
      std::fprintf(stderr, "spawnlink-console: %s\n", parsed.error.c_str());
      std::fwrite(usage.data(), 1, usage.size(), stderr);
      return spawnlink::console::kUsageErrorStatus;
    case ParsedArguments::Action::kRun:
      break;
  }
  return spawnlink::console::RunConsole(parsed.options);
}
