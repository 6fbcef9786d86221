#pragma once
// The command line of spawnlink-console:
//   spawnlink-console [--line-end CRLF|LF|CR|LFLF|LFCR] [--priority idle|normal|high|realtime]
//                     [--raw] [--] PROGRAM [ARGUMENT...]
// Options come before PROGRAM; every word from PROGRAM on belongs to the child.
#include <string>
#include <string_view>
#include <vector>

#include <spawnlink/SpawnlinkTypes.h>

namespace spawnlink::console {

struct ConsoleOptions {
  TLFChar line_end = TLFChar::CRLF;
  TProcessPriority priority = TProcessPriority::ppNormal;
  bool raw = false;  // the child's text unescaped in the event lines
  std::string program;
  std::vector<std::string> arguments;
};

struct ParsedArguments {
  enum class Action { kRun, kHelp, kUsageError };
  Action action = Action::kUsageError;
  ConsoleOptions options;  // meaningful for kRun
  std::string error;       // why, for kUsageError
};

// Parses the words after the program's own name.
ParsedArguments ParseConsoleArguments(const std::vector<std::string>& words);

// The usage text, several lines, each ended by LF.
std::string_view UsageText() noexcept;

// The runner's command line for `options`: the program and the arguments each quoted, so that
// every word reaches the child's argv unchanged.
std::string CommandLineOf(const ConsoleOptions& options);
std::string OptionOf(const ConsoleOptions& options);

}  // namespace spawnlink::console
