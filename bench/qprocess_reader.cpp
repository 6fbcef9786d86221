// bench-qprocess: the same workloads read through Qt's QProcess, the best-known peer, for
// comparison. The same command line and result line as spawnlink-bench (without --idle, LF lines
// only). Lines are taken with canReadLine/readLine on each readyRead signal, on the Qt event loop.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include "BenchClock.h"
#include "BenchOptions.h"
#include "BenchStats.h"

namespace {

using namespace spawnlink::bench;

// Reset at the start of each RunOnce. exit_time and exit_cpu are taken inside the finished
// handler, so the measured span ends when the child has finished and its output has been counted,
// not when the event loop unwinds.
struct RunState {
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  int exit_code = 0;
  bool ok = false;
  std::int64_t exit_time = 0;
  double exit_cpu = 0;
  std::vector<std::int64_t> latencies;
};

class Reader {
 public:
  // child[0] is the program and the remaining words are its arguments, each converted from the
  // local 8-bit encoding.
  Reader(const Options& options, QCoreApplication& app) : options_(options), app_(app) {
    program_ = QString::fromLocal8Bit(options.child[0].c_str());
    for (std::size_t i = 1; i < options.child.size(); ++i) {
      arguments_ << QString::fromLocal8Bit(options.child[i].c_str());
    }
  }

  // One run from start until finished; the event loop runs meanwhile.
  bool RunOnce() {
    state_ = RunState{};
    QProcess process;
    bool latency = options_.mode == Mode::Latency;
    // The lambdas capture process by reference. They are valid because process lives until
    // app_.exec() has returned within this call.
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [&] { Drain(process, QProcess::StandardOutput, latency); });
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [&] { Drain(process, QProcess::StandardError, false); });
    // Complete lines are drained first. Remainder then counts any trailing text without an LF as
    // one more line per channel.
    QObject::connect(&process, &QProcess::finished, [&](int code, QProcess::ExitStatus status) {
      Drain(process, QProcess::StandardOutput, latency);
      Drain(process, QProcess::StandardError, false);
      Remainder(process, QProcess::StandardOutput);
      Remainder(process, QProcess::StandardError);
      state_.exit_time = MonotonicNs();
      state_.exit_cpu = CpuSeconds();
      // A crash exit gives -1 whatever code holds.
      state_.exit_code = status == QProcess::NormalExit ? code : -1;
      state_.ok = true;
      app_.quit();
    });
    // Only FailedToStart ends the loop early, with ok still false, so RunOnce returns false. Other
    // errors leave the loop waiting for finished.
    QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
      if (error == QProcess::FailedToStart) app_.quit();
    });
    process.start(program_, arguments_);
    // Blocks until a handler calls app_.quit().
    app_.exec();
    return state_.ok;
  }

  const RunState& state() const noexcept { return state_; }

 private:
  void Drain(QProcess& process, QProcess::ProcessChannel channel, bool latency) {
    // Both channels share one QProcess, so the read channel must be chosen before canReadLine and
    // readLine; it selects which buffer they read.
    process.setReadChannel(channel);
    while (process.canReadLine()) {
      QByteArray line = process.readLine();
      ++state_.lines;
      // readLine keeps the LF, so bytes counts it. This matches bench-minimal's counts.
      state_.bytes += static_cast<std::uint64_t>(line.size());
      if (latency) {
        std::int64_t now = MonotonicNs();
        // strtoll stops at the first non-digit, so "1500 x\n" yields 1500.
        std::int64_t sent = std::strtoll(line.constData(), nullptr, 10);
        if (sent > 0) state_.latencies.push_back(now - sent);
      }
    }
  }

  // What follows the last LF once the child has ended: one more line, without a separator.
  void Remainder(QProcess& process, QProcess::ProcessChannel channel) {
    process.setReadChannel(channel);
    // After Drain, readAll can only hold bytes that follow the last LF.
    QByteArray rest = process.readAll();
    if (!rest.isEmpty()) {
      ++state_.lines;
      state_.bytes += static_cast<std::uint64_t>(rest.size());
    }
  }

  const Options& options_;
  QCoreApplication& app_;
  QString program_;
  QStringList arguments_;
  RunState state_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = ParseOptions(argc, argv, error);
  if (options && (options->mode == Mode::Idle || options->line_end != "LF" ||
                  options->thread_times || options->terminal)) {
    error = "bench-qprocess offers no --idle, --threads, --terminal or separator but LF";
    options.reset();
  }
  if (!options) {
    std::fprintf(stderr,
                 "bench-qprocess: %s\nusage: bench-qprocess [--latency | --spawn N] -- CHILD "
                 "ARGV...\n",
                 error.c_str());
    return 2;
  }
  // Qt is given only the program name, so that the child's arguments are never taken as Qt's.
  int qt_argc = 1;
  // QCoreApplication keeps a reference to its argc, so qt_argc lives in main for as long as app.
  QCoreApplication app(qt_argc, argv);
  Reader reader(*options, app);

  if (options->mode == Mode::Spawn) {
    std::vector<std::int64_t> times;
    for (long i = 0; i < options->spawns; ++i) {
      std::int64_t start = MonotonicNs();
      if (!reader.RunOnce()) return 1;
      // Each sample runs from just before the start until the finished handler, excluding the
      // loop's unwinding.
      times.push_back(reader.state().exit_time - start);
    }
    std::printf("spawns=%ld median_us=%.1f p90_us=%.1f max_us=%.1f\n", options->spawns,
                Micros(Percentile(times, 50)), Micros(Percentile(times, 90)),
                Micros(Percentile(times, 100)));
    return 0;
  }

  double cpu_start = CpuSeconds();
  std::int64_t start = MonotonicNs();
  if (!reader.RunOnce()) return 1;
  RunState state = reader.state();
  std::printf("lines=%llu bytes=%llu seconds=%.6f exit=%d cpu=%.3f",
              static_cast<unsigned long long>(state.lines),
              static_cast<unsigned long long>(state.bytes), Seconds(state.exit_time - start),
              state.exit_code, state.exit_cpu - cpu_start);
  if (options->mode == Mode::Latency) {
    std::printf(" p50_us=%.1f p99_us=%.1f max_us=%.1f", Micros(Percentile(state.latencies, 50)),
                Micros(Percentile(state.latencies, 99)), Micros(Percentile(state.latencies, 100)));
  }
  std::printf("\n");
  return 0;
}
