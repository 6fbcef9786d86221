// spawnlink-console: runs a console program as a child and talks to it from a terminal.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "ConsoleOptions.h"
#include "ConsoleRun.h"
#include "ConsoleSystem.h"
#include "ExitStatus.h"

int main(int argc, char** argv) {
  // Before anything else can take a missing descriptor's number.
  if (!spawnlink::console::OpenMissingStandardDescriptors()) return 1;
  // The user's character set: a line cut at the maximum length and an unfinished line shown
  // keep its multibyte characters whole.
  std::setlocale(LC_CTYPE, "");
  using spawnlink::console::ParsedArguments;
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedArguments parsed = spawnlink::console::ParseConsoleArguments(words);
  const std::string_view usage = spawnlink::console::UsageText();
  switch (parsed.action) {
    case ParsedArguments::Action::kHelp:
      std::fwrite(usage.data(), 1, usage.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case ParsedArguments::Action::kVersion:
      std::fputs("spawnlink-console " SPAWNLINK_CONSOLE_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case ParsedArguments::Action::kUsageError: {
      // The reason, and where the whole usage is: not the usage itself, which would bury it.
      const std::string_view try_help = spawnlink::console::kTryHelpLine;
      std::fprintf(stderr, "spawnlink-console: %s\n", parsed.error.c_str());
      std::fwrite(try_help.data(), 1, try_help.size(), stderr);
      return spawnlink::console::kUsageErrorStatus;
    }
    case ParsedArguments::Action::kRun:
      break;
  }
  return spawnlink::console::RunConsole(parsed.options);
}
