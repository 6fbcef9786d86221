#include "ConsoleOptions.h"

#include <array>
#include <optional>
#include <utility>

#include <spawnlink/CommandLine.h>

namespace spawnlink::console {
namespace {

constexpr std::array<std::pair<std::string_view, TProcessPriority>, 4> kPriorities = {{
    {"idle", TProcessPriority::ppIdle},
    {"normal", TProcessPriority::ppNormal},
    {"high", TProcessPriority::ppHigh},
    {"realtime", TProcessPriority::ppRealTime},
}};

template <typename Table>
auto Lookup(const Table& table, std::string_view name)
    -> std::optional<typename Table::value_type::second_type> {
  for (const auto& [key, value] : table) {
    if (key == name) return value;
  }
  return std::nullopt;
}

ParsedArguments UsageError(std::string why) {
  ParsedArguments parsed;
  parsed.action = ParsedArguments::Action::kUsageError;
  parsed.error = std::move(why);
  return parsed;
}

}  // namespace

ParsedArguments ParseConsoleArguments(const std::vector<std::string>& words) {
  ParsedArguments parsed;
  ConsoleOptions& options = parsed.options;
  std::size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "--help") {
      parsed.action = ParsedArguments::Action::kHelp;
      return parsed;
    }
    if (word == "--raw") {
      options.raw = true;
      continue;
    }
    if (!word.starts_with("-") || word == "-") break;  // PROGRAM

    // "--name value" or "--name=value".
    std::string_view name = word;
    std::optional<std::string_view> value;
    if (const std::size_t eq = word.find('='); eq != std::string_view::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
    }
    if (name != "--line-end" && name != "--priority") {
      return UsageError("unknown option " + std::string(word));
    }
    if (!value) {
      if (i + 1 >= words.size()) return UsageError(std::string(name) + " needs a value");
      value = words[++i];
    }
    if (name == "--line-end") {
      const auto line_end = LFCharOfName(*value);
      if (!line_end) return UsageError("unknown line end " + std::string(*value));
      options.line_end = *line_end;
    } else {
      const auto priority = Lookup(kPriorities, *value);
      if (!priority) return UsageError("unknown priority " + std::string(*value));
      options.priority = *priority;
    }
  }
  if (i >= words.size()) return UsageError("PROGRAM is missing");
  options.program = words[i];
  options.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
  parsed.action = ParsedArguments::Action::kRun;
  return parsed;
}

std::string_view UsageText() noexcept {
  return "usage: spawnlink-console [--line-end CRLF|LF|CR|LFLF|LFCR]\n"
         "                         [--priority idle|normal|high|realtime] [--raw]\n"
         "                         [--] PROGRAM [ARGUMENT...]\n"
         "Runs PROGRAM with the ARGUMENTs as a child. Its output lines, cut at the line end\n"
         "(default CRLF), appear on standard output and standard error as events, one line\n"
         "each: in the child's text CR, LF and backslash are written as \\r, \\n and \\\\\n"
         "(--raw: its bytes unchanged). Each line read from standard input is sent to it.\n"
         "SIGINT, SIGTERM, SIGHUP or SIGQUIT stops it; a second one ends the console at once,\n"
         "with 128 + N. Exits with the child's exit code, 128 + N when a signal N ended it,\n"
         "126 when PROGRAM cannot be executed, 127 when it cannot be found or started, 1 when\n"
         "the console's own output failed.\n";
}

std::string CommandLineOf(const ConsoleOptions& options) {
  return QuoteArgument(options.program);
}

std::string OptionOf(const ConsoleOptions& options) {
  std::string option;
  for (std::size_t i = 0; i < options.arguments.size(); ++i) {
    if (i > 0) option += ' ';
    option += QuoteArgument(options.arguments[i]);
  }
  return option;
}

}  // namespace spawnlink::console
