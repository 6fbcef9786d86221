/*
 * Turns the console's command-line words into a ParsedArguments that holds one action (run, help,
 * version or usage error) and, for a run, the filled-in ConsoleOptions. ParseConsoleArguments
 * reads the words in order and sorts each option by kFlags and kValued. It hands each valued
 * option to Apply, which checks the value with DecimalOf, Lookup or LFCharOfName. The first error
 * ends parsing, and only that reason is reported. CommandLineOf and OptionOf then turn the program
 * and its arguments back into quoted text for the runner, and UsageText gives the help that
 * describes the same options.
 */
#include "ConsoleOptions.h"

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include <spawnlink/CommandLine.h>

namespace spawnlink::console {
namespace {

// Names accepted by --priority, matched exactly and case-sensitively through Lookup, so "High" is
// refused.
constexpr std::array<std::pair<std::string_view, TProcessPriority>, 4> kPriorities = {{
    {"idle", TProcessPriority::ppIdle},
    {"normal", TProcessPriority::ppNormal},
    {"high", TProcessPriority::ppHigh},
    {"realtime", TProcessPriority::ppRealTime},
}};

// The options that take no value; every other known option takes one.
constexpr std::array<std::string_view, 5> kFlags = {"--raw", "--clear-env", "--merge", "--terminal",
                                                    "--usage"};
// Each name listed here takes a value, either as the next word or after '='. Apply must have a
// branch for each one, because anything it does not match falls into its last branch and is read
// as milliseconds.
constexpr std::array<std::string_view, 16> kValued = {
    "--line-end", "--input-line-end", "--priority", "--cwd",         "--env",  "--unset",
    "--grace",    "--timeout",        "--pending",  "--max-line",    "--size", "--input",
    "--output",   "--append-output",  "--error",    "--append-error"};

// The longest time an option takes: one that the clock's nanoseconds still hold, so that no
// conversion of it overflows (the runner caps a grace or a time-out further).
constexpr unsigned long long kMaxMilliseconds =
    static_cast<unsigned long long>(std::chrono::nanoseconds::max().count() / 1'000'000);

// Returns the value of the first entry whose key equals `name`, or nullopt when there is none; a
// linear scan is enough for these short tables.
template <typename Table>
auto Lookup(const Table& table, std::string_view name)
    -> std::optional<typename Table::value_type::second_type> {
  for (const auto& [key, value] : table) {
    if (key == name) return value;
  }
  return std::nullopt;
}

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& names, std::string_view name) {
  for (const std::string_view known : names) {
    if (known == name) return true;
  }
  return false;
}

// A decimal number of digits only, at most `max`: no sign, no blanks, no base prefix.
std::optional<unsigned long long> DecimalOf(std::string_view text, unsigned long long max) {
  // The digit check runs before from_chars, so a sign, blank or "0x" fails here. A value that is
  // too large passes this check and fails below: "99999999999999999999999" overflows from_chars.
  // Leading zeros are fine: "0080" with max 65535 gives 80.
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// Only the action and the reason are set; the caller returns this at once, so any options gathered
// so far are dropped.
ParsedArguments UsageError(std::string why) {
  ParsedArguments parsed;
  parsed.action = ParsedArguments::Action::kUsageError;
  parsed.error = std::move(why);
  return parsed;
}

// Applies option `name` with its `value` to `options`; the reason when the value is not one it
// takes.
std::optional<std::string> Apply(std::string_view name, std::string_view value,
                                 ConsoleOptions& options) {
  // Wraps the raw value in single quotes for error messages, so an empty or blank value still
  // shows up: ''.
  const std::string quoted = "'" + std::string(value) + "'";
  if (name == "--line-end") {
    const auto line_end = LFCharOfName(value);
    if (!line_end) return "unknown line end " + quoted;
    options.line_end = *line_end;
  } else if (name == "--input-line-end") {
    // CRLFOrLF and AnyLineEnd are ways of cutting lines, not bytes to end one with.
    const auto line_end = LFCharOfName(value);
    // Both are accepted by --line-end but refused here, because input needs a concrete byte
    // sequence to append to each line.
    if (!line_end || *line_end == TLFChar::CRLFOrLF || *line_end == TLFChar::AnyLineEnd) {
      return "unknown input line end " + quoted;
    }
    options.run.InputLineEnd = *line_end;
  } else if (name == "--priority") {
    const auto priority = Lookup(kPriorities, value);
    if (!priority) return "unknown priority " + quoted;
    options.priority = *priority;
  } else if (name == "--cwd") {
    if (value.empty()) return std::string("--cwd needs a folder");
    options.run.WorkingDirectory = value;
  } else if (name == "--env") {
    const std::size_t eq = value.find('=');
    // eq == 0 refuses an empty NAME ("=x"); an empty VALUE ("NAME=") is allowed. The whole text is
    // passed on, and --env and --unset entries go into the same Environment list in the order
    // given.
    if (eq == std::string_view::npos || eq == 0) return "--env needs NAME=VALUE, not " + quoted;
    options.run.Environment.Add(String(value));
  } else if (name == "--unset") {
    // A NAME with '=' in it would read as a setting.
    if (value.empty() || value.find('=') != std::string_view::npos) {
      return "--unset needs a NAME, not " + quoted;
    }
    options.run.Environment.Add(String(value));
  } else if (name == "--input" || name == "--output" || name == "--append-output" ||
             name == "--error" || name == "--append-error") {
    // The same name checks pick the field. A later --output or --append-output replaces an earlier
    // one, along with its append flag, and --error works the same way.
    if (value.empty()) return std::string(name) + " needs a file";
    if (name == "--input") {
      options.run.InputFile = value;
    } else if (name.ends_with("output")) {
      options.run.OutputFile = value;
      options.run.AppendOutput = name == "--append-output";
    } else {
      options.run.ErrOutFile = value;
      options.run.AppendErrOut = name == "--append-error";
    }
  } else if (name == "--size") {
    // COLSxROWS, each 1 to 65535.
    const std::size_t x = value.find('x');
    // For "80x24", x is 2, giving "80" and "24". For "80x" or "x24", one side is empty and
    // DecimalOf refuses it. For "80x24x1", the rows text is "24x1" and fails the digit check.
    const auto columns =
        x == std::string_view::npos ? std::nullopt : DecimalOf(value.substr(0, x), 65535);
    const auto rows =
        x == std::string_view::npos ? std::nullopt : DecimalOf(value.substr(x + 1), 65535);
    // DecimalOf allows 0 but a terminal needs at least one column and one row. Checking against
    // 65535 first makes the uint16_t casts below lossless.
    if (!columns || !rows || *columns == 0 || *rows == 0) {
      return "--size needs COLSxROWS, not " + quoted;
    }
    options.run.TerminalColumns = static_cast<std::uint16_t>(*columns);
    options.run.TerminalRows = static_cast<std::uint16_t>(*rows);
  } else if (name == "--max-line") {
    const auto bytes = DecimalOf(value, std::numeric_limits<std::size_t>::max());
    if (!bytes) return "--max-line needs a number of bytes, not " + quoted;
    options.run.MaxLineLength = static_cast<std::size_t>(*bytes);
  } else {  // --grace, --timeout, --pending
    // kMaxMilliseconds is roughly 9.22e12 ms (nanoseconds' maximum divided by a million). The
    // conditional expression below picks which of the three fields, as an lvalue, receives the
    // duration.
    const auto ms = DecimalOf(value, kMaxMilliseconds);
    if (!ms) return std::string(name) + " needs a number of milliseconds, not " + quoted;
    (name == "--grace"     ? options.run.TerminateGrace
     : name == "--timeout" ? options.run.Timeout
                           : options.run.PendingLineDelay) =
        std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(*ms));
  }
  return std::nullopt;
}

}  // namespace

ParsedArguments ParseConsoleArguments(const std::vector<std::string>& words) {
  ParsedArguments parsed;
  ConsoleOptions& options = parsed.options;
  std::size_t i = 0;
  // When the loop leaves, i is the index of PROGRAM, or words.size() when there is none.
  for (; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // The word after "--" is PROGRAM even if it starts with '-' or reads "--help".
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "--help" || word == "-h") {
      parsed.action = ParsedArguments::Action::kHelp;
      return parsed;
    }
    if (word == "--version") {
      parsed.action = ParsedArguments::Action::kVersion;
      return parsed;
    }
    // A bare "-" or any word without a leading '-' is PROGRAM. Everything after it, options
    // included, goes to the child unread.
    if (!word.starts_with("-") || word == "-") break;  // PROGRAM

    // "--name", "--name value" or "--name=value".
    std::string_view name = word;
    std::optional<std::string_view> value;
    // Splits at the first '=', so "--env=A=B" gives name "--env" and value "A=B". "--raw=" still
    // has a value, even an empty one, and is refused below.
    if (const std::size_t eq = word.find('='); eq != std::string_view::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
    }
    if (Contains(kFlags, name)) {
      if (value) return UsageError(std::string(name) + " takes no value");
      if (name == "--raw") {
        options.raw = true;
      } else if (name == "--clear-env") {
        options.run.InheritEnvironment = false;
      } else if (name == "--terminal") {
        options.run.Terminal = true;
      } else if (name == "--usage") {
        options.usage = true;
      } else {
        // The only flag left in kFlags here is "--merge".
        options.run.MergeErrOut = true;
      }
      continue;
    }
    if (!Contains(kValued, name)) {
      return UsageError("unknown option " + std::string(word));
    }
    // The next word is taken as the value as it stands, even if it looks like an option: "--cwd
    // --raw" sets the folder "--raw". ++i skips that word in the loop.
    if (!value) {
      if (i + 1 >= words.size()) return UsageError(std::string(name) + " needs a value");
      value = words[++i];
    }
    if (auto why = Apply(name, *value, options)) return UsageError(std::move(*why));
  }
  // Reached with no words at all, with "--" as the last word, or when every word was an option.
  if (i >= words.size()) return UsageError("PROGRAM is missing");
  // The terminal is the child's standard input and output: a file cannot be either as well.
  if (options.run.Terminal) {
    if (!options.run.InputFile.empty())
      return UsageError("--terminal and --input exclude each other");
    if (!options.run.OutputFile.empty()) {
      return UsageError(std::string("--terminal and ") +
                        (options.run.AppendOutput ? "--append-output" : "--output") +
                        " exclude each other");
    }
  }
  // Only the program is kept in options.program; its arguments are the rest of the words, copied
  // as they are.
  options.program = words[i];
  options.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
  parsed.action = ParsedArguments::Action::kRun;
  return parsed;
}

std::string_view UsageText() {
  // Built once, on the first call, including the default input line end from SystemTextLineEnd.
  // Because the string is static, the string_view returned below stays valid for the whole
  // program.
  static const std::string text =
      "usage: spawnlink-console [OPTION...] [--] PROGRAM [ARGUMENT...]\n"
      "Runs PROGRAM with the ARGUMENTs as a child and shows its output as event lines.\n"
      "  --line-end CRLF|LF|CR|LFLF|LFCR|CRLFOrLF|AnyLineEnd\n"
      "                                            where its output is cut (CRLFOrLF);\n"
      "                                            AnyLineEnd: at LF, CR LF and a lone CR\n"
      "  --input-line-end CRLF|LF|CR|LFLF|LFCR     what ends each line sent to it (" +
      std::string(LFCharName(SystemTextLineEnd())) +
      ")\n"
      "  --priority idle|normal|high|realtime      its priority class (normal)\n"
      "  --cwd DIR                                 its working folder\n"
      "  --env NAME=VALUE                          sets NAME for it (repeatable, in order)\n"
      "  --unset NAME                              removes NAME for it (repeatable, in order)\n"
      "  --clear-env                               starts it with no environment of ours\n"
      "  --merge                                   its standard error into its output\n"
      "  --grace MS                                a stop waits MS before killing (0)\n"
      "  --timeout MS                              stops it after MS (0: never)\n"
      "  --max-line BYTES                          longest line delivered (0: no limit)\n"
      "  --pending MS                              shows an unfinished line (a prompt) once\n"
      "                                            it has waited MS, as a Pending line (0)\n"
      "  --terminal                                its input and output are a terminal\n"
      "  --size COLSxROWS                          the terminal's size (80x24)\n"
      "  --input FILE                              it reads FILE as its standard input\n"
      "  --output FILE                             its standard output into FILE, emptied\n"
      "  --append-output FILE                      its standard output added to FILE\n"
      "  --error FILE                              its standard error into FILE, emptied\n"
      "  --append-error FILE                       its standard error added to FILE\n"
      "  --usage                                   its CPU time and peak memory at the end,\n"
      "                                            on standard error\n"
      "  --raw                                     its text unescaped in the event lines\n"
      "  -h, --help                                this text\n"
      "  --version                                 the console's version\n"
      "In the child's text CR, LF and backslash are written as \\r, \\n and \\\\ unless --raw.\n"
      "A stream that goes to or comes from a FILE passes the console by: none of its lines\n"
      "is shown. The same FILE for both outputs (or --merge) is one file in the child's\n"
      "order. A FILE that cannot be opened is a failed start (127). --terminal takes the\n"
      "child's input and output: --input and --output cannot go with it.\n"
      "Each line of standard input is sent to it, unless --input; at its end an unfinished\n"
      "last line is sent as it is and the child's input is closed. The first SIGINT, SIGTERM, "
      "SIGHUP or\n"
      "SIGQUIT stops it; a second one during the grace kills it; one more ends the console.\n"
      "Exits with the child's status, 128 + N when signal N ended it or stopped it through\n"
      "the console, 124 when the time-out stopped it, 125 when the --cwd folder cannot be\n"
      "entered, 126 when PROGRAM cannot be executed, 127 when it cannot be found or\n"
      "started (or a FILE cannot be opened), 2 on a usage error, 141 (as SIGPIPE would)\n"
      "when the reader of its standard output has gone, 1 when the console's own output\n"
      "or the run failed otherwise.\n";
  return text;
}

// Only the program word, quoted as one argument; its arguments come from OptionOf.
std::string CommandLineOf(const ConsoleOptions& options) {
  return QuoteArgument(options.program);
}

// Each argument is quoted separately and joined by single spaces, for example ["a b", "c"] becomes
// the two quoted words with one space between them. With no arguments the result is empty.
std::string OptionOf(const ConsoleOptions& options) {
  std::string option;
  for (std::size_t i = 0; i < options.arguments.size(); ++i) {
    if (i > 0) option += ' ';
    option += QuoteArgument(options.arguments[i]);
  }
  return option;
}

}  // namespace spawnlink::console
