// spawnlink-console: runs a console program as a child and talks to it from a terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "ConsoleOptions.h"
#include "ConsoleRun.h"

int main(int argc, char** argv) {
  using spawnlink::console::ParsedArguments;
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedArguments parsed = spawnlink::console::ParseConsoleArguments(words);
  const std::string_view usage = spawnlink::console::UsageText();
  switch (parsed.action) {
    case ParsedArguments::Action::kHelp:
      std::fwrite(usage.data(), 1, usage.size(), stdout);
      return 0;
    case ParsedArguments::Action::kUsageError:
      std::fprintf(stderr, "spawnlink-console: %s\n", parsed.error.c_str());
      std::fwrite(usage.data(), 1, usage.size(), stderr);
      return 2;
    case ParsedArguments::Action::kRun:
      break;
  }
  return spawnlink::console::RunConsole(parsed.options);
}
