#pragma once
// The command line of spawnlink-console:
//   spawnlink-console [--line-end CRLF|LF|CR|LFLF|LFCR|CRLFOrLF]
//                     [--input-line-end CRLF|LF|CR|LFLF|LFCR]
//                     [--priority idle|normal|high|realtime] [--cwd DIR] [--env NAME=VALUE]...
//                     [--unset NAME]... [--clear-env] [--merge] [--grace MS] [--timeout MS]
//                     [--max-line BYTES] [--terminal] [--size COLSxROWS] [--raw]
//                     [--input FILE] [--output FILE | --append-output FILE]
//                     [--error FILE | --append-error FILE] [--usage]
//                     [--] PROGRAM [ARGUMENT...]
//   spawnlink-console -h | --help | --version
// Options come before PROGRAM; every word from PROGRAM on belongs to the child.
#include <string>
#include <string_view>
#include <vector>

#include <spawnlink/RunSettings.h>
#include <spawnlink/SpawnlinkTypes.h>

#include "ConsoleSystem.h"

namespace spawnlink::console {

// The settings of a run as the console starts it: the runner's own, but for the input line end,
// which is the system's text line end.
inline TRunSettings ConsoleRunSettings() {
  TRunSettings settings;
  settings.InputLineEnd = SystemTextLineEnd();
  return settings;
}

struct ConsoleOptions {
  // Cut at LF, a CR before it dropped: children of either convention give clean lines.
  TLFChar line_end = TLFChar::CRLFOrLF;
  TProcessPriority priority = TProcessPriority::ppNormal;
  bool raw = false;    // the child's text unescaped in the event lines
  bool usage = false;  // the child's CPU time and peak memory on standard error at the end
  // --input-line-end, --cwd, --env, --unset, --clear-env, --merge, --grace, --timeout,
  // --max-line, --terminal, --size and the files of --input, --output, --append-output, --error
  // and --append-error; the environment's changes in the command line's order.
  TRunSettings run = ConsoleRunSettings();
  std::string program;
  std::vector<std::string> arguments;

  bool operator==(const ConsoleOptions&) const = default;
};

struct ParsedArguments {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kUsageError;
  ConsoleOptions options;  // meaningful for kRun
  std::string error;       // why, for kUsageError
};

// Parses the words after the program's own name.
ParsedArguments ParseConsoleArguments(const std::vector<std::string>& words);

// The usage text, several lines, each ended by LF.
std::string_view UsageText();

// What a usage error prints after its reason: where the usage text is, one line ended by LF.
inline constexpr std::string_view kTryHelpLine = "Try 'spawnlink-console --help'.\n";

// The runner's command line for `options`: the program and the arguments each quoted, so that
// every word reaches the child's argv unchanged.
std::string CommandLineOf(const ConsoleOptions& options);
std::string OptionOf(const ConsoleOptions& options);

}  // namespace spawnlink::console
