// spawnlink-bench: drives TSpawnlink on a plain main loop and measures it.
//
//   spawnlink-bench [--terminal] [--line-end SEP] -- CHILD ARGV...
//       one run; counts the lines delivered to OnGetStdOut and OnGetErrOut and prints
//       lines=<n> bytes=<b> seconds=<s> exit=<code> cpu=<user+sys seconds>
//   spawnlink-bench --latency [--terminal] [--line-end SEP] -- CHILD ARGV...
//       as above; each stdout line holds a MonotonicNs time (CLOCK_MONOTONIC on POSIX), and its
//       latency is the time inside the event minus that; adds p50_us=<x> p99_us=<y> max_us=<z>
//       (nearest rank)
//   spawnlink-bench --spawn N [--terminal] [--line-end SEP] -- CHILD ARGV...
//       N runs one after another, each timed from Execute until OnExit; prints
//       spawns=<N> median_us=<m> p90_us=<p> max_us=<x>
//   spawnlink-bench --idle SECONDS [--terminal] -- CHILD ARGV...
//       starts a child that stays silent, waits SECONDS without running the main loop's calls
//       except what arrives, and prints each thread's context switches over that time, then
//       idle_seconds=<s> threads=<n> main_switches=<m> worker_switches=<w> exit=<code>
//
// SEP is CRLF, LF, CR, LFLF, LFCR or CRLFOrLF. --terminal runs the child in terminal mode
// (SetTerminal): its standard input and output are one pseudo-terminal, which turns each LF it
// writes into CR LF; its standard error stays a pipe. SEP defaults to LF (the benchmark children
// write LF lines), and to CRLFOrLF with --terminal, which cuts the terminal's CR LF and the
// error pipe's LF alike.
// bytes counts what reached the runner: each line with its separator. A CRLFOrLF line counts CR LF
// on the terminal and LF on a pipe, since the event does not tell which one ended it.
// --idle and --threads need per-thread scheduler figures; where the platform has none (Windows)
// they are refused with "not supported on this platform" and exit status 2.
// The last line of standard output is the result; the exit status is 0 when every run worked.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <spawnlink/CommandLine.h>
#include <spawnlink/MainThread.h>
#include <spawnlink/PlainEventLoop.h>
#include <spawnlink/Spawnlink.h>

#include "BenchClock.h"
#include "BenchOptions.h"
#include "BenchStats.h"
#include "ThreadStats.h"

namespace {

using namespace spawnlink;
using namespace spawnlink::bench;

// The separator of --line-end, by the names LFCharName writes (CRLFOrLF included).
std::optional<TLFChar> ParseLineEnd(const std::string& name) {
  return LFCharOfName(name);
}

// The bytes one delivered line's separator stood for on a stream. CRLFOrLF leaves out a CR right
// before the LF: on a terminal, which writes every LF as CR LF, that CR was there; on a pipe, where
// the benchmark children write bare LF lines, it was not.
std::size_t SeparatorBytes(TLFChar line_end, bool on_terminal) {
  if (line_end == TLFChar::CRLFOrLF) return on_terminal ? 2 : 1;
  return std::char_traits<char>::length(LineFeedChars[static_cast<std::size_t>(line_end)]);
}

// What one run delivered, as seen by its events on the main thread.
struct RunState {
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  std::int32_t exit_code = 0;
  bool exited = false;
  bool failed = false;
  std::int64_t exit_time = 0;
  double exit_cpu = 0;
  std::vector<std::int64_t> latencies;
  std::map<long, ThreadTimes> threads;  // at OnExit, with --threads
};

class Bench {
 public:
  Bench(const Options& options, TLFChar line_end)
      : options_(options),
        stdout_separator_bytes_(SeparatorBytes(line_end, options.terminal)),
        errout_separator_bytes_(SeparatorBytes(line_end, false)),
        runner_(nullptr) {
    String option;
    for (std::size_t i = 1; i < options.child.size(); ++i) {
      if (i > 1) option += ' ';
      option += QuoteArgument(options.child[i]);
    }
    runner_.SetCommandLine(QuoteArgument(options.child[0]));
    runner_.SetOption(option);
    runner_.SetLineFeedChar(line_end);
    runner_.SetTerminal(options.terminal);

    bool latency = options.mode == Mode::Latency;
    runner_.SetOnGetStdOut([this, latency](std::uint32_t, const String& text) {
      if (latency) {
        std::int64_t now = MonotonicNs();
        std::int64_t sent = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), sent);
        if (ec == std::errc() && sent > 0) state_.latencies.push_back(now - sent);
      }
      Count(text, stdout_separator_bytes_);
    });
    runner_.SetOnGetErrOut(
        [this](std::uint32_t, const String& text) { Count(text, errout_separator_bytes_); });
    runner_.SetOnError([this](TSpawnlink&, TProcessError code) {
      std::fprintf(stderr, "spawnlink-bench: OnError %d\n", static_cast<int>(code));
      state_.failed = true;
    });
    runner_.SetOnExit([this](TSpawnlink&, std::int32_t code) {
      state_.exit_time = MonotonicNs();
      state_.exit_cpu = CpuSeconds();
      state_.exit_code = code;
      state_.exited = true;
      // The worker is still alive here: it waits for this call to return.
      if (options_.thread_times) state_.threads = ReadThreadTimes();
    });
  }

  int Run() {
    switch (options_.mode) {
      case Mode::Count:
      case Mode::Latency:
        return Single();
      case Mode::Spawn:
        return Spawns();
      case Mode::Idle:
        return Idle();
    }
    return 1;
  }

 private:
  void Count(const String& text, std::size_t separator_bytes) {
    ++state_.lines;
    state_.bytes += text.size() + separator_bytes;
  }

  bool Done() const noexcept { return state_.exited || state_.failed; }

  // Starts a run and dispatches until it has ended. False when it did not start or end well.
  bool RunToExit(PlainEventLoop& loop) {
    state_ = RunState{};
    if (!runner_.Execute()) return false;
    loop.Run([this] { return Done(); });
    return state_.exited && !state_.failed;
  }

  int Single() {
    PlainEventLoop loop;
    double cpu_start = CpuSeconds();
    std::int64_t start = MonotonicNs();
    if (!RunToExit(loop)) return 1;
    long main_tid = MainThreadId();
    for (const auto& [tid, t] : state_.threads) {
      std::printf("thread tid=%ld role=%s run_s=%.3f wait_s=%.3f slices=%llu\n", tid,
                  tid == main_tid ? "main" : "worker", Seconds(static_cast<std::int64_t>(t.run_ns)),
                  Seconds(static_cast<std::int64_t>(t.wait_ns)),
                  static_cast<unsigned long long>(t.slices));
    }
    std::printf("lines=%llu bytes=%llu seconds=%.6f exit=%d cpu=%.3f",
                static_cast<unsigned long long>(state_.lines),
                static_cast<unsigned long long>(state_.bytes), Seconds(state_.exit_time - start),
                state_.exit_code, state_.exit_cpu - cpu_start);
    if (options_.mode == Mode::Latency) {
      auto& l = state_.latencies;
      std::printf(" p50_us=%.1f p99_us=%.1f max_us=%.1f", Micros(Percentile(l, 50)),
                  Micros(Percentile(l, 99)), Micros(Percentile(l, 100)));
    }
    std::printf("\n");
    return 0;
  }

  int Spawns() {
    PlainEventLoop loop;
    std::vector<std::int64_t> times;
    for (long i = 0; i < options_.spawns; ++i) {
      std::int64_t start = MonotonicNs();
      if (!RunToExit(loop)) return 1;
      times.push_back(state_.exit_time - start);
    }
    std::printf("spawns=%ld median_us=%.1f p90_us=%.1f max_us=%.1f\n", options_.spawns,
                Micros(Percentile(times, 50)), Micros(Percentile(times, 90)),
                Micros(Percentile(times, 100)));
    return 0;
  }

  // Runs the main thread's queued calls for `ms` milliseconds, waking only when one arrives.
  void DispatchFor(std::int64_t ms) {
    std::int64_t deadline = MonotonicNs() + ms * 1000000;
    for (std::int64_t now = MonotonicNs(); now < deadline && !Done(); now = MonotonicNs()) {
      CheckSynchronize(std::chrono::milliseconds((deadline - now + 999999) / 1000000));
    }
  }

  int Idle() {
    state_ = RunState{};
    if (!runner_.Execute()) return 1;
    DispatchFor(300);  // let the start settle: the worker's first cycle, the child's exec
    auto before = ReadThreadSwitches();
    auto idle_ms = static_cast<std::int64_t>(options_.idle_seconds * 1000);
    std::int64_t start = MonotonicNs();
    DispatchFor(idle_ms);
    double seconds = Seconds(MonotonicNs() - start);
    auto after = ReadThreadSwitches();
    bool quiet_child = !Done();
    runner_.Terminate();
    while (!Done()) CheckSynchronize(std::chrono::milliseconds(1000));

    long main_tid = MainThreadId();
    std::uint64_t main_switches = 0;
    std::uint64_t worker_switches = 0;
    for (const auto& [tid, t] : after) {
      auto it = before.find(tid);
      ThreadSwitches base = it == before.end() ? ThreadSwitches{} : it->second;
      std::uint64_t voluntary = t.voluntary - base.voluntary;
      std::uint64_t nonvoluntary = t.nonvoluntary - base.nonvoluntary;
      std::printf("thread tid=%ld name=%s role=%s voluntary=%llu nonvoluntary=%llu\n", tid,
                  t.name.c_str(), tid == main_tid ? "main" : "worker",
                  static_cast<unsigned long long>(voluntary),
                  static_cast<unsigned long long>(nonvoluntary));
      (tid == main_tid ? main_switches : worker_switches) += voluntary + nonvoluntary;
    }
    std::printf("idle_seconds=%.3f threads=%zu main_switches=%llu worker_switches=%llu exit=%d\n",
                seconds, after.size(), static_cast<unsigned long long>(main_switches),
                static_cast<unsigned long long>(worker_switches), state_.exit_code);
    if (!quiet_child) std::fprintf(stderr, "spawnlink-bench: the child ended during --idle\n");
    return quiet_child && state_.exited ? 0 : 1;
  }

  const Options& options_;
  std::size_t stdout_separator_bytes_;
  std::size_t errout_separator_bytes_;
  RunState state_;
  TSpawnlink runner_;
};

int Usage(const std::string& error) {
  std::fprintf(stderr,
               "spawnlink-bench: %s\n"
               "usage: spawnlink-bench [--latency | --spawn N | --idle SECONDS] "
               "[--line-end CRLF|LF|CR|LFLF|LFCR|CRLFOrLF] [--threads] [--terminal] "
               "-- CHILD ARGV...\n",
               error.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = ParseOptions(argc, argv, error);
  if (!options) return Usage(error);
  if (options->terminal && !options->line_end_set) options->line_end = "CRLFOrLF";
  auto line_end = ParseLineEnd(options->line_end);
  if (!line_end) return Usage("unknown separator " + options->line_end);
  if ((options->mode == Mode::Idle || options->thread_times) && !ThreadStatsSupported()) {
    std::fprintf(stderr, "spawnlink-bench: %s is not supported on this platform\n",
                 options->mode == Mode::Idle ? "--idle" : "--threads");
    return 2;
  }
  try {
    Bench bench(*options, *line_end);
    return bench.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "spawnlink-bench: %s\n", e.what());
    return 1;
  }
}
