// bench-scale-qprocess: many children at once in one host through Qt's QProcess, the best-known
// peer, for comparison (POSIX). N QProcess objects on one QCoreApplication loop, each running one
// child at a time; lines are taken with canReadLine/readLine on each readyRead... signal, as
// bench-qprocess does. A process whose child has finished starts the workload's next child from
// a queued call, outside its own signal.
//
//   bench-scale-qprocess --workload long|short --n N [--runs R] [--writer PATH]
//
// Prints the result line of HostFigures (host=qprocess ...); the exit status is 1 when a run
// failed or a line is missing, 2 on a bad command line. See ScaleWorkload.h for the workloads.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include "HostFigures.h"
#include "ScaleWorkload.h"

namespace {

using namespace spawnlink::bench;

class Host {
 public:
  Host(const ScaleWorkload& workload, QCoreApplication& app) : workload_(workload), app_(app) {
    program_ = QString::fromLocal8Bit(workload.child[0].c_str());
    for (std::size_t i = 1; i < workload.child.size(); ++i) {
      arguments_ << QString::fromLocal8Bit(workload.child[i].c_str());
    }
    for (long i = 0; i < workload.at_once; ++i) {
      auto process = std::make_unique<QProcess>();
      QProcess* p = process.get();
      QObject::connect(p, &QProcess::readyReadStandardOutput,
                       [this, p] { Drain(*p, QProcess::StandardOutput); });
      QObject::connect(p, &QProcess::readyReadStandardError,
                       [this, p] { Drain(*p, QProcess::StandardError); });
      QObject::connect(p, &QProcess::finished, [this, p](int code, QProcess::ExitStatus status) {
        figures_.Sample();
        Drain(*p, QProcess::StandardOutput);
        Drain(*p, QProcess::StandardError);
        Remainder(*p, QProcess::StandardOutput);
        Remainder(*p, QProcess::StandardError);
        if (status != QProcess::NormalExit || code != 0) ++failed_;
        Ended(*p);
      });
      QObject::connect(p, &QProcess::errorOccurred, [this, p](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        std::fprintf(stderr, "bench-scale-qprocess: a child failed to start\n");
        ++failed_;
        Ended(*p);
      });
      processes_.push_back(std::move(process));
    }
  }

  int Run() {
    figures_.Start();
    for (auto& process : processes_) StartNext(*process);
    figures_.Sample(true);
    if (ended_ < workload_.runs) app_.exec();
    figures_.Stop();
    return figures_.Report("qprocess", workload_, lines_, failed_);
  }

 private:
  void StartNext(QProcess& process) {
    if (started_ >= workload_.runs) return;
    ++started_;
    process.start(program_, arguments_);
    figures_.Sample();
  }

  void Ended(QProcess& process) {
    ++ended_;
    if (ended_ == workload_.runs) {
      app_.quit();
    } else if (started_ < workload_.runs) {
      QMetaObject::invokeMethod(
          &app_, [this, &process] { StartNext(process); }, Qt::QueuedConnection);
    }
  }

  void Drain(QProcess& process, QProcess::ProcessChannel channel) {
    process.setReadChannel(channel);
    while (process.canReadLine()) {
      QByteArray line = process.readLine();
      ++lines_;
    }
  }

  // What follows the last LF once the child has ended: one more line, without a separator.
  void Remainder(QProcess& process, QProcess::ProcessChannel channel) {
    process.setReadChannel(channel);
    if (!process.readAll().isEmpty()) ++lines_;
  }

  const ScaleWorkload& workload_;
  QCoreApplication& app_;
  QString program_;
  QStringList arguments_;
  std::vector<std::unique_ptr<QProcess>> processes_;
  long started_ = 0;
  long ended_ = 0;
  long failed_ = 0;
  std::uint64_t lines_ = 0;
  HostFigures figures_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto workload = ScaleWorkloadOrUsage("bench-scale-qprocess", argc, argv);
  if (!workload) return 2;
  // Qt is given only the program name, so that no option is ever taken as Qt's.
  int qt_argc = 1;
  QCoreApplication app(qt_argc, argv);
  Host host(*workload, app);
  return host.Run();
}
