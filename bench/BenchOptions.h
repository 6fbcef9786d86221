#pragma once
// The command line every reader of the benchmark accepts:
//   READER [--latency | --spawn N | --idle SECONDS] [--line-end SEP] [--threads] [--terminal]
//          -- CHILD ARGV...
// Readers that do not offer a mode or an option reject it.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace spawnlink::bench {

enum class Mode { Count, Latency, Spawn, Idle };

struct Options {
  Mode mode = Mode::Count;
  long spawns = 0;          // --spawn N
  double idle_seconds = 0;  // --idle SECONDS
  std::string line_end = "LF";
  bool line_end_set = false;       // --line-end was given
  bool terminal = false;           // --terminal: the child's input and output are a terminal
  bool thread_times = false;       // --threads: each thread's scheduler times at the end
  std::vector<std::string> child;  // program and its arguments
};

// Nothing when the line is malformed; `error` then says why.
inline std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) return nullptr;
      return argv[++i];
    };
    if (std::strcmp(arg, "--") == 0) {
      ++i;
      break;
    } else if (std::strcmp(arg, "--latency") == 0) {
      options.mode = Mode::Latency;
    } else if (std::strcmp(arg, "--spawn") == 0) {
      const char* v = value();
      char* end = nullptr;
      options.spawns = v ? std::strtol(v, &end, 10) : 0;
      if (!v || *end != '\0' || options.spawns <= 0) {
        error = "--spawn needs a positive count";
        return std::nullopt;
      }
      options.mode = Mode::Spawn;
    } else if (std::strcmp(arg, "--idle") == 0) {
      const char* v = value();
      char* end = nullptr;
      options.idle_seconds = v ? std::strtod(v, &end) : 0;
      if (!v || *end != '\0' || !(options.idle_seconds > 0)) {
        error = "--idle needs a positive number of seconds";
        return std::nullopt;
      }
      options.mode = Mode::Idle;
    } else if (std::strcmp(arg, "--threads") == 0) {
      options.thread_times = true;
    } else if (std::strcmp(arg, "--terminal") == 0) {
      options.terminal = true;
    } else if (std::strcmp(arg, "--line-end") == 0) {
      const char* v = value();
      if (!v) {
        error = "--line-end needs a value";
        return std::nullopt;
      }
      options.line_end = v;
      options.line_end_set = true;
    } else {
      error = std::string("unknown option ") + arg;
      return std::nullopt;
    }
  }
  if (i >= argc) {
    error = "missing -- CHILD";
    return std::nullopt;
  }
  options.child.assign(argv + i, argv + argc);
  return options;
}

}  // namespace spawnlink::bench
