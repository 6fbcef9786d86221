#pragma once
// The workload of the scale benchmark, which every host program of it (bench-scale-spawnlink,
// bench-scale-qprocess, bench-scale-epoll, bench-scale-libuv) takes on the same command line:
//   PROGRAM --workload long|short --n N [--runs R] [--writer PATH]
//     long   N children at once, each `bench-writer 2000 80`: runs = at_once = N
//     short  R runs (default 2000) of `bench-writer 20 80` through N slots; a slot starts its next
//            child as soon as its child has ended
// PATH defaults to bench-writer beside the running program (read from /proc/self/exe), so that
// every host starts the same file by its full path.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace spawnlink::bench {

struct ScaleWorkload {
  std::string name;                // "long" or "short"
  long at_once = 0;                // children at once at most (N)
  long runs = 0;                   // children in all
  long lines_per_run = 0;          // what each child writes
  std::string writer;              // full path of bench-writer
  std::vector<std::string> child;  // writer, LINES, LENGTH

  std::uint64_t ExpectedLines() const noexcept {
    return static_cast<std::uint64_t>(runs) * static_cast<std::uint64_t>(lines_per_run);
  }
};

// A positive decimal number, or nothing.
inline std::optional<long> ParseCount(const char* text) {
  long value = 0;
  const char* end = text + std::strlen(text);
  auto [stop, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || stop != end || value <= 0) return std::nullopt;
  return value;
}

// Nothing when the command line is malformed; `error` then says why.
inline std::optional<ScaleWorkload> ParseScaleWorkload(int argc, char** argv, std::string& error) {
  ScaleWorkload workload;
  std::optional<long> n;
  std::optional<long> runs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      error = "missing value after " + arg;
      return std::nullopt;
    }
    const char* value = argv[++i];
    if (arg == "--workload") {
      workload.name = value;
    } else if (arg == "--n") {
      n = ParseCount(value);
      if (!n) {
        error = "--n takes a positive number";
        return std::nullopt;
      }
    } else if (arg == "--runs") {
      runs = ParseCount(value);
      if (!runs) {
        error = "--runs takes a positive number";
        return std::nullopt;
      }
    } else if (arg == "--writer") {
      workload.writer = value;
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  if (!n) {
    error = "--n is required";
    return std::nullopt;
  }
  std::string length = "80";
  if (workload.name == "long") {
    if (runs) {
      error = "--runs goes with --workload short only";
      return std::nullopt;
    }
    workload.at_once = *n;
    workload.runs = *n;
    workload.lines_per_run = 2000;
  } else if (workload.name == "short") {
    workload.runs = runs.value_or(2000);
    workload.at_once = *n < workload.runs ? *n : workload.runs;
    workload.lines_per_run = 20;
  } else {
    error = "--workload takes long or short";
    return std::nullopt;
  }
  if (workload.writer.empty()) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
      error = "cannot read /proc/self/exe: " + ec.message();
      return std::nullopt;
    }
    workload.writer = (self.parent_path() / "bench-writer").string();
  }
  workload.child = {workload.writer, std::to_string(workload.lines_per_run), length};
  return workload;
}

// The workload of `program`'s command line; nothing when it is malformed, after saying why and
// how it is used on standard error.
inline std::optional<ScaleWorkload> ScaleWorkloadOrUsage(const char* program, int argc,
                                                         char** argv) {
  std::string error;
  auto workload = ParseScaleWorkload(argc, argv, error);
  if (!workload) {
    std::fprintf(stderr,
                 "%s: %s\nusage: %s --workload long|short --n N [--runs R] [--writer PATH]\n",
                 program, error.c_str(), program);
  }
  return workload;
}

}  // namespace spawnlink::bench
