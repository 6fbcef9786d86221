// window-bench: how fast a flood of output shows in the window, and how well the window keeps
// answering meanwhile.
//
//   window-bench [LINES [LENGTH]]     (defaults: 1000000 lines of 80 bytes)
//
// Starts bench-writer (found beside this program) from a real TForm1 on Qt's offscreen platform,
// with the LF line ending, as a user would by clicking "実行". Measures the time from the click
// until every line shows in Memo1 in both of its copies (bare and with its prefix), and, all the
// while, how late a 10 ms timer fires (each shot is armed when the last one ran); then how long
// Select All and Copy of the full pane take. The pane keeps what the window keeps
// (SPAWNLINK_DEMO_HISTORY). Prints one summary line; exit status 0 when the pane ended up with
// exactly the expected lines.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "ApplicationInfo.h"
#include "FloodReport.h"
#include "QtMainThreadWake.h"
#include "SpawnlinkDemoMain.h"

namespace {

using namespace spawnlink::demo::bench;

long PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<TFloodSize> size = ParseFloodSize(argc, argv);
  if (!size) return 2;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QTemporaryDir> runtime_dir;
  if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
    runtime_dir = std::make_unique<QTemporaryDir>();  // made with mode 0700
    qputenv("XDG_RUNTIME_DIR", runtime_dir->path().toLocal8Bit());
  }

  QApplication application(argc, argv);
  spawnlink::demo::SetApplicationInfo(application);
  spawnlink::demo::TQtMainThreadWake wake;
  spawnlink::demo::TForm1 form;
  form.show();

  // The panes keep what the window keeps (SPAWNLINK_DEMO_HISTORY or the default).
  form.Logic().SetHistoryLimit(spawnlink::demo::HistoryRowsFromEnvironment());
  const std::size_t history = form.Logic().HistoryLimit();
  const std::size_t expected_lines = ExpectedPaneLines(*size, history);
  const spawnlink::demo::TMemoPane& memo1 = *form.Memo1;

  form.ComboBox1->setCurrentIndex(1);  // "LF": bench-writer ends its lines with LF
  form.Logic().ComboBox1Select(1);
  form.Edit1->setText(QStringLiteral("bench-writer"));
  form.Edit3->setText(QStringLiteral("%1 %2").arg(size->Lines).arg(size->Length));

  QElapsedTimer clock;
  std::vector<double> lateness_ms;
  double shown_seconds = -1;
  QTimer tick;
  tick.setSingleShot(true);
  tick.setTimerType(Qt::PreciseTimer);
  qint64 armed_ns = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now_ns = clock.nsecsElapsed();
    lateness_ms.push_back(LatenessMs((now_ns - armed_ns) / 1e6, kTickMs));
    // Lines show in order: the exit line last.
    const bool all_shown =
        memo1.LineCount() >= expected_lines &&
        memo1.LineText(memo1.LineCount() - 1) == QStringLiteral("Exit[ExitCode:0]");
    if (all_shown && shown_seconds < 0) shown_seconds = now_ns / 1e9;
    if ((all_shown && !form.Spawnlink1->IsRunning()) ||
        clock.elapsed() > qint64{kGiveUpSeconds} * 1000) {
      QApplication::quit();
      return;
    }
    armed_ns = clock.nsecsElapsed();
    tick.start(kTickMs);
  });

  QTimer::singleShot(0, [&] {
    clock.start();
    form.Logic().Button1Click();
    armed_ns = clock.nsecsElapsed();
    tick.start(kTickMs);
  });
  QApplication::exec();

  // Select All and Copy of the full pane, as a user would after the flood.
  QElapsedTimer copying;
  copying.start();
  form.Memo1->SelectAll();
  form.Memo1->CopySelection();
  const double copy_ms = copying.nsecsElapsed() / 1e6;

  TFloodResult result;
  result.Size = *size;
  result.Shown = memo1.LineCount();
  result.Exact = result.Shown == expected_lines &&
                 memo1.LineText(result.Shown - 1) == QStringLiteral("Exit[ExitCode:0]");
  result.ShownSeconds = shown_seconds;
  result.LatenessMs = std::move(lateness_ms);
  result.MemoryName = "peak_rss_mib";
  result.MemoryMiB = PeakRssMiB();
  result.History = history;
  result.CopyMs = copy_ms;
  return ReportFlood(result, TFloodTargets{1.5, 50});
}
