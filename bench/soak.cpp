// spawnlink-soak: many short runs of one TSpawnlink in one host process (POSIX).
//
//   spawnlink-soak [--runs N] [--seed S] [--bin DIR]
//
// Runs N runs (default 10000) one after another on a PlainEventLoop main loop, each of a kind
// picked by a pseudo-random sequence from S (default 1):
//   burst            soak-child writes K lines on stdout and some on stderr at once and exits with
//                    its own code; every line must arrive, in order, and OnExit gets that code.
//                    The separator rotates over all five, the last line is sometimes unterminated.
//   stop-at-once     Terminate right after Execute, of a child that waits: OnExit(0).
//   stop-burst-at-once  the same with a burst: OnExit(0), or the child's own code when it ended
//                    first; the lines seen must be the first ones, in order.
//   stop-after-line  Terminate inside the first OnGetStdOut of a child that waits: OnExit(0).
//   failed-start     a program that does not exist: Execute false, OnError(2), no OnExit.
//   plain            stdio.exe, a line sent with SendLine, then "exit 0": its three lines and
//                    OnExit(0).
// In every run OnExecute comes first and once, OnTerminate once exactly when Terminate was
// called, nothing after OnExit, IsRunning is false inside OnExit and the child is reaped by then.
//
// Prints figures at the start (after 20 warm-up runs on a component of their own, gone by then),
// every N/10 runs and at the end (after the component is gone): open descriptors
// (/proc/self/fd), threads (/proc/self/task), children of this process and how many of them are
// zombies (/proc/*/stat), resident memory (VmRSS), and lines lost (expected minus delivered, over
// the runs whose count is known); then the runs and exit codes per kind.
// Exits with 1 when a line was lost, an event sequence was wrong, a run did not end within 20 s,
// descriptors or threads are more at the end than at the start, or a child of this process (a
// zombie or not) is left at the end; 2 on a bad command line. DIR (default: this program's
// folder) holds soak-child and stdio.exe.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <spawnlink/CommandLine.h>
#include <spawnlink/MainThread.h>
#include <spawnlink/PlainEventLoop.h>
#include <spawnlink/Spawnlink.h>

#include "HostGuardPids.h"

namespace {

using namespace spawnlink;
using Clock = std::chrono::steady_clock;

// ---- Figures of this process, from /proc ----

struct Figures {
  long fds = 0;
  long threads = 0;
  long children = 0;
  long zombies = 0;
  long guards = 0;  // host-death guards: one once a run has started
  long rss_kb = 0;
};

// Entries of a /proc folder, without "." and ".." and without the descriptor of the listing.
long CountEntries(const char* path) {
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return -1;
  const std::string own = std::to_string(::dirfd(dir));
  long count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == own) continue;
    ++count;
  }
  ::closedir(dir);
  return count;
}

void CountChildren(Figures& figures) {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return;
  const long self = static_cast<long>(::getpid());
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // it ended meanwhile
    // pid (comm) state ppid ...; comm may hold spaces and parentheses, so read after the last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) continue;
    const char state = line[close + 2];
    const long ppid = std::strtol(line.c_str() + close + 4, nullptr, 10);
    if (ppid != self) continue;
    ++figures.children;
    if (state == 'Z') ++figures.zombies;
  }
  ::closedir(dir);
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

Figures Measure() {
  Figures figures;
  figures.fds = CountEntries("/proc/self/fd");
  figures.threads = CountEntries("/proc/self/task");
  CountChildren(figures);
  figures.guards = static_cast<long>(spawnlink::bench::HostGuardPids().size());
  figures.rss_kb = ResidentKb();
  return figures;
}

// ---- Runs ----

enum class Kind {
  kBurst,
  kStopAtOnce,
  kStopBurstAtOnce,
  kStopAfterLine,
  kFailedStart,
  kPlain,
  kCount
};
constexpr const char* kKindNames[] = {"burst",           "stop-at-once", "stop-burst-at-once",
                                      "stop-after-line", "failed-start", "plain"};
constexpr const char* kSeparatorNames[] = {"CRLF", "LF", "CR", "LFLF", "LFCR"};
constexpr int kBurstCodes[] = {0, 1, 2, 42, 127, 255};
constexpr auto kRunLimit = std::chrono::seconds(20);
constexpr long kWarmUpRuns = 20;

// What one run should do and what its events did.
struct Run {
  Kind kind = Kind::kBurst;
  bool hold = false;  // the child waits to be stopped
  std::vector<std::string> want_out, want_err;
  int want_code = 0;

  bool started = false;
  int executes = 0, terminates = 0, errors = 0, exits = 0;
  int error_code = -1;
  int exit_code = -1;
  bool terminate_called = false;
  bool out_of_order = false;  // an event before OnExecute or after OnExit
  bool running_at_exit = false;
  bool child_left_at_exit = false;
  bool running_after_failure = false;
  std::vector<std::string> out, err;
};

struct KindTotals {
  long runs = 0;
  long bad = 0;
  std::map<int, long> exit_codes;
  std::map<int, long> error_codes;
};

bool IsPrefix(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  if (got.size() > want.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) return false;
  }
  return true;
}

class Soak {
 public:
  Soak(long runs, std::uint32_t seed, std::filesystem::path bin)
      : runs_(runs), seed_(seed), random_(seed), bin_(std::move(bin)) {}

  int Main() {
    const std::string soak_child = (bin_ / "soak-child").string();
    const std::string stdio = (bin_ / "stdio.exe").string();
    if (::access(soak_child.c_str(), X_OK) != 0 || ::access(stdio.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "spawnlink-soak: soak-child or stdio.exe not found in %s\n",
                   bin_.string().c_str());
      return 2;
    }
    soak_child_ = QuoteArgument(soak_child);
    stdio_ = QuoteArgument(stdio);
    missing_ = QuoteArgument((bin_ / "soak-no-such-program").string());

    PlainEventLoop loop;
    // Wakes the loop now and then, so that a run that never ends is noticed.
    std::jthread ticker([](std::stop_token stop) {
      while (!stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        WakeMainThread();
      }
    });
    std::printf("seed=%lu runs=%ld\n", static_cast<unsigned long>(seed_), runs_);
    Print("initial", Measure(), 0);

    // The first runs go to a component of their own, gone before the start figures are taken:
    // what the libraries and the sanitizer runtimes set up once (a runtime's own thread, the
    // allocator's pools) is then part of both the start and the end figures.
    const auto began = Clock::now();
    const long warm_up = std::min<long>(kWarmUpRuns, runs_ / 10);
    const long every = runs_ >= 10 ? runs_ / 10 : 1;
    bool hung = false;
    long index = 0;
    Figures start;
    for (long limit : {warm_up, runs_}) {
      auto runner = std::make_unique<TSpawnlink>(nullptr);
      Connect(*runner);
      while (index < limit && !hung) {
        ++index;
        hung = !OneRun(*runner, loop, index);
        if (index > warm_up && index % every == 0 && index != runs_) {
          Print("progress", Measure(), index);
        }
      }
      runner.reset();
      CheckSynchronize();
      if (limit == warm_up) {
        start = Measure();
        Print("start", start, index);
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    Figures end = Measure();
    // A thread that was joined a moment ago may still be listed while the kernel finishes its
    // exit (on a busy machine, for a while); one that is left running stays listed.
    for (int wait = 0; wait < 200 && end.threads > start.threads; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      end = Measure();
    }
    Print("end", end, done_);

    long bad = 0;
    for (int k = 0; k < static_cast<int>(Kind::kCount); ++k) {
      const KindTotals& t = totals_[k];
      bad += t.bad;
      std::printf("kind=%s runs=%ld bad=%ld exit_codes=%s", kKindNames[k], t.runs, t.bad,
                  Codes(t.exit_codes).c_str());
      if (!t.error_codes.empty()) std::printf(" on_error=%s", Codes(t.error_codes).c_str());
      std::printf("\n");
    }
    std::printf("runs=%ld seconds=%.1f lines_expected=%lld lines_delivered=%lld lines_lost=%lld\n",
                done_, seconds, expected_lines_, delivered_lines_, lost_lines_);

    std::vector<std::string> failures;
    if (hung) failures.push_back("a run did not end within 20 s");
    if (lost_lines_ > 0) failures.push_back("lines lost");
    if (bad > 0) failures.push_back("wrong event sequences");
    if (end.fds > start.fds) failures.push_back("descriptors grew");
    if (end.threads > start.threads) failures.push_back("threads grew");
    // Every child of this process is a run's: none may be left, as a zombie or alive.
    if (end.children > 0) failures.push_back("children left");
    if (end.zombies > 0) failures.push_back("zombies left");
    if (end.guards != 1) failures.push_back("not one host-death guard");
    if (failures.empty()) {
      std::printf("result=ok\n");
      return 0;
    }
    std::string all;
    for (const std::string& f : failures) all += (all.empty() ? "" : ", ") + f;
    std::printf("result=FAILED (%s)\n", all.c_str());
    return 1;
  }

 private:
  static std::string Codes(const std::map<int, long>& codes) {
    std::string text;
    for (const auto& [code, count] : codes) {
      if (!text.empty()) text += ',';
      text += std::to_string(code) + ":" + std::to_string(count);
    }
    return text.empty() ? "-" : text;
  }

  void Print(const char* when, const Figures& f, long runs) const {
    std::printf(
        "%s runs=%ld fds=%ld threads=%ld children=%ld zombies=%ld guards=%ld rss_kb=%ld "
        "lines_lost=%lld\n",
        when, runs, f.fds, f.threads, f.children, f.zombies, f.guards, f.rss_kb, lost_lines_);
    std::fflush(stdout);
  }

  void Connect(TSpawnlink& runner) {
    runner.SetOnExecute([this](TSpawnlink&) {
      if (run_.exits > 0) run_.out_of_order = true;
      ++run_.executes;
    });
    runner.SetOnTerminate([this](TSpawnlink&) {
      if (run_.executes == 0 || run_.exits > 0) run_.out_of_order = true;
      ++run_.terminates;
    });
    runner.SetOnError([this](TSpawnlink&, TProcessError code) {
      if (run_.executes == 0 || run_.exits > 0) run_.out_of_order = true;
      ++run_.errors;
      run_.error_code = code;
    });
    runner.SetOnGetStdOut([this, &runner](std::uint32_t, const String& text) {
      if (run_.executes == 0 || run_.exits > 0) run_.out_of_order = true;
      run_.out.push_back(text);
      if (run_.kind == Kind::kStopAfterLine && !run_.terminate_called) {
        run_.terminate_called = true;
        runner.Terminate();
      }
    });
    runner.SetOnGetErrOut([this](std::uint32_t, const String& text) {
      if (run_.executes == 0 || run_.exits > 0) run_.out_of_order = true;
      run_.err.push_back(text);
    });
    runner.SetOnExit([this](TSpawnlink& director, std::int32_t code) {
      if (run_.executes == 0 || run_.exits > 0) run_.out_of_order = true;
      ++run_.exits;
      run_.exit_code = code;
      run_.running_at_exit = director.IsRunning();
      // By now the child has been waited for: its id no longer names a process of ours.
      const auto pid = static_cast<pid_t>(director.dwProcessID());
      run_.child_left_at_exit = !(::kill(pid, 0) != 0 && errno == ESRCH);
    });
  }

  static std::vector<std::string> Numbered(const char* prefix, long count) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (long i = 1; i <= count; ++i) lines.push_back(prefix + std::to_string(i));
    return lines;
  }

  // Sets up run `index` on `runner`: its kind, its child and what it should deliver.
  void Plan(TSpawnlink& runner, long index) {
    run_ = Run{};
    const int pick = static_cast<int>(random_() % 100);
    if (pick < 40) {
      run_.kind = Kind::kBurst;
    } else if (pick < 50) {
      run_.kind = Kind::kStopAtOnce;
      run_.hold = true;
    } else if (pick < 60) {
      run_.kind = Kind::kStopBurstAtOnce;
    } else if (pick < 75) {
      run_.kind = Kind::kStopAfterLine;
      run_.hold = true;
    } else if (pick < 85) {
      run_.kind = Kind::kFailedStart;
    } else {
      run_.kind = Kind::kPlain;
    }

    if (run_.kind == Kind::kFailedStart) {
      runner.SetCommandLine(missing_);
      runner.SetOption("");
      return;
    }
    if (run_.kind == Kind::kPlain) {
      runner.SetCommandLine(stdio_);
      runner.SetOption("");
      runner.SetLineFeedChar(TLFChar::CRLF);
      run_.want_out = {"stdio.exe started: this line is on standard output",
                       "hello " + std::to_string(index)};
      run_.want_err = {"stdio.exe started: this line is on standard error"};
      return;
    }
    runner.SetCommandLine(soak_child_);
    if (run_.hold) {
      runner.SetOption("hold");
      runner.SetLineFeedChar(TLFChar::LF);
      run_.want_out = {"ready"};
      return;
    }
    // Mostly short bursts, some of several pipe buffers.
    const long out = random_() % 8 == 0 ? 1 + static_cast<long>(random_() % 20000)
                                        : 1 + static_cast<long>(random_() % 300);
    const long err = static_cast<long>(random_() % 50);
    const auto separator = static_cast<std::size_t>(random_() % 5);
    const bool unterminated = random_() % 4 == 0;
    run_.want_code = kBurstCodes[random_() % std::size(kBurstCodes)];
    runner.SetOption("burst " + std::to_string(out) + " " + std::to_string(err) + " " +
                     std::to_string(run_.want_code) + " " + kSeparatorNames[separator] +
                     (unterminated ? " unterminated" : ""));
    runner.SetLineFeedChar(static_cast<TLFChar>(separator));
    run_.want_out = Numbered("line ", out);
    run_.want_err = Numbered("err ", err);
  }

  // One run from Execute to its end. False when it did not end in time.
  bool OneRun(TSpawnlink& runner, PlainEventLoop& loop, long index) {
    Plan(runner, index);
    run_.started = runner.Execute();
    if (run_.started) {
      if (run_.kind == Kind::kStopAtOnce || run_.kind == Kind::kStopBurstAtOnce) {
        run_.terminate_called = true;
        runner.Terminate();
      } else if (run_.kind == Kind::kPlain) {
        runner.SendLine("hello " + std::to_string(index));
        runner.SendLine("exit 0");
      }
      const auto deadline = Clock::now() + kRunLimit;
      loop.Run([&] { return run_.exits > 0 || Clock::now() >= deadline; });
    } else {
      run_.running_after_failure = runner.IsRunning();
      CheckSynchronize();  // nothing may come after a failed start
    }
    ++done_;
    const bool ended = !run_.started || run_.exits > 0;
    Judge(index, ended);
    return ended;
  }

  void Judge(long index, bool ended) {
    KindTotals& totals = totals_[static_cast<int>(run_.kind)];
    ++totals.runs;
    if (run_.exits > 0) ++totals.exit_codes[run_.exit_code];
    if (run_.errors > 0) ++totals.error_codes[run_.error_code];

    std::vector<std::string> wrong;
    auto expect = [&wrong](bool condition, const char* what) {
      if (!condition) wrong.push_back(what);
    };
    expect(ended, "did not end");
    expect(run_.executes == 1, "OnExecute not once");
    expect(!run_.out_of_order, "an event before OnExecute or after OnExit");
    expect(run_.terminates == (run_.terminate_called ? 1 : 0), "OnTerminate count");
    if (run_.kind == Kind::kFailedStart) {
      expect(!run_.started, "Execute succeeded");
      expect(run_.errors == 1 && run_.error_code == peCreateProcess, "not OnError(2) once");
      expect(run_.exits == 0, "OnExit after a failed start");
      expect(run_.out.empty() && run_.err.empty(), "lines from a failed start");
      expect(!run_.running_after_failure, "IsRunning after a failed start");
    } else {
      expect(run_.started, "Execute failed");
      expect(run_.errors == 0, "OnError");
      expect(run_.exits == 1, "OnExit not once");
      expect(!run_.running_at_exit, "IsRunning inside OnExit");
      expect(!run_.child_left_at_exit, "child not reaped at OnExit");
    }

    const bool counted = run_.kind == Kind::kBurst || run_.kind == Kind::kPlain;
    if (counted) {
      const auto want = static_cast<long long>(run_.want_out.size() + run_.want_err.size());
      const auto got = static_cast<long long>(run_.out.size() + run_.err.size());
      expected_lines_ += want;
      delivered_lines_ += got;
      if (got < want) lost_lines_ += want - got;
      expect(run_.out == run_.want_out, "stdout lines differ");
      expect(run_.err == run_.want_err, "stderr lines differ");
      expect(run_.exit_code == run_.want_code, "exit code differs");
    } else if (run_.kind == Kind::kStopAtOnce || run_.kind == Kind::kStopBurstAtOnce) {
      expect(IsPrefix(run_.out, run_.want_out), "stdout lines are not the first ones");
      expect(IsPrefix(run_.err, run_.want_err), "stderr lines are not the first ones");
      // A burst may have ended by itself before the stop took hold.
      expect(run_.exit_code == 0 || (!run_.hold && run_.exit_code == run_.want_code),
             "exit code of a stopped run");
    } else if (run_.kind == Kind::kStopAfterLine) {
      expect(run_.out == run_.want_out && run_.err.empty(), "lines of a run stopped at its line");
      expect(run_.exit_code == 0, "exit code of a stopped run");
    }

    if (wrong.empty()) return;
    ++totals.bad;
    if (++reported_ > 20) return;
    std::string what;
    for (const std::string& w : wrong) what += (what.empty() ? "" : "; ") + w;
    std::printf(
        "bad run %ld kind=%s%s: %s (executes=%d terminates=%d errors=%d exits=%d exit=%d "
        "out=%zu/%zu err=%zu/%zu)\n",
        index, kKindNames[static_cast<int>(run_.kind)], run_.hold ? " hold" : "", what.c_str(),
        run_.executes, run_.terminates, run_.errors, run_.exits, run_.exit_code, run_.out.size(),
        run_.want_out.size(), run_.err.size(), run_.want_err.size());
  }

  long runs_;
  std::uint32_t seed_;  // printed, so that a failed soak can be run again as it was
  std::mt19937 random_;
  std::filesystem::path bin_;
  std::string soak_child_, stdio_, missing_;
  Run run_;
  KindTotals totals_[static_cast<int>(Kind::kCount)];
  long done_ = 0;
  long reported_ = 0;
  long long expected_lines_ = 0, delivered_lines_ = 0, lost_lines_ = 0;
};

bool ParseLong(const char* text, long& value) {
  const char* end = text + std::strlen(text);
  const auto [last, error] = std::from_chars(text, end, value);
  return error == std::errc() && last == end;
}

int Usage(const char* error) {
  std::fprintf(stderr,
               "spawnlink-soak: %s\nusage: spawnlink-soak [--runs N] [--seed S] [--bin DIR]\n",
               error);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 10000;
  long seed = 1;
  std::error_code ignored;
  std::filesystem::path bin =
      std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return Usage("an option lacks its value");
    if (arg == "--runs") {
      if (!ParseLong(argv[++i], runs) || runs < 1) return Usage("--runs wants a count above 0");
    } else if (arg == "--seed") {
      if (!ParseLong(argv[++i], seed) || seed < 0) return Usage("--seed wants a number");
    } else if (arg == "--bin") {
      bin = argv[++i];
    } else {
      return Usage("unknown option");
    }
  }
  try {
    Soak soak(runs, static_cast<std::uint32_t>(seed), bin);
    return soak.Main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "spawnlink-soak: %s\n", e.what());
    return 1;
  }
}
