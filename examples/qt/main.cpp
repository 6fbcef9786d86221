// Runs a program and shows what it writes in a window, one line after another, then its exit
// code. The component's events reach Qt's event loop through the main thread's wake hook: a wake
// posts one queued call, which runs every call queued so far; wakes that come while that post is
// on its way add nothing. No timer polls. An unfinished line (a prompt) shows in grey below the
// text once it has waited 100 ms, until its line ends.
//
//   spawnlink-qt-example PROGRAM [ARGUMENT...]
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <spawnlink/CommandLine.h>
#include <spawnlink/MainThread.h>
#include <spawnlink/Spawnlink.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    qWarning("usage: %s PROGRAM [ARGUMENT...]", argv[0]);
    return 2;
  }

  // Called on any thread, right after a call was queued for this one.
  std::atomic<bool> posted{false};
  spawnlink::SetWakeMainThreadHook([&] {
    if (posted.exchange(true)) return;  // the post on its way runs this call too
    QMetaObject::invokeMethod(
        &app,
        [&] {
          posted = false;  // first: a call queued while the others run posts again
          spawnlink::CheckSynchronize();
        },
        Qt::QueuedConnection);
  });

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* text = new QPlainTextEdit;
  text->setReadOnly(true);
  auto* pending = new QLabel;  // the unfinished line, apart from the text
  pending->setStyleSheet("color: gray");
  layout->addWidget(text);
  layout->addWidget(pending);
  QPlainTextEdit& view = *text;
  window.resize(640, 400);
  window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
  window.show();
  int status = 0;
  {
    spawnlink::TSpawnlink link(nullptr);
    link.SetCommandLine(spawnlink::QuoteArgument(argv[1]));
    std::string arguments;
    for (int i = 2; i < argc; ++i)
      arguments += (i > 2 ? " " : "") + spawnlink::QuoteArgument(argv[i]);
    link.SetOption(arguments);
    link.SetLineFeedChar(spawnlink::TLFChar::CRLFOrLF);  // lines end at LF or CR LF
    link.SetPendingLineDelay(std::chrono::milliseconds(100));
    QString pending_prefix;  // the stream whose unfinished line shows
    const auto append = [&](const QString& prefix, std::string_view line) {
      if (prefix == pending_prefix) pending->clear();  // the line it showed has ended
      view.appendPlainText(prefix + QString::fromLocal8Bit(line.data(), line.size()));
    };
    const auto show_pending = [&](const QString& prefix, const spawnlink::String& part) {
      pending_prefix = prefix;
      pending->setText(prefix + QString::fromLocal8Bit(part.data(), part.size()));
    };
    link.SetOnGetPendingStdOut(
        [&](std::uint32_t, const spawnlink::String& part) { show_pending("", part); });
    link.SetOnGetPendingErrOut(
        [&](std::uint32_t, const spawnlink::String& part) { show_pending("! ", part); });
    link.SetOnGetStdOut([&](std::uint32_t, const spawnlink::String& line) { append("", line); });
    link.SetOnGetErrOut([&](std::uint32_t, const spawnlink::String& line) { append("! ", line); });
    link.SetOnExit([&](spawnlink::TSpawnlink& ended, std::int32_t code) {
      pending->clear();
      // The reason, not the code, tells a run that failed: a child may exit with any code.
      if (ended.LastExit().Reason == spawnlink::TExitReason::erRunFailed) {
        view.appendPlainText("the run failed: " +
                             QString::fromStdString(ended.LastError().message()));
      } else {
        view.appendPlainText(QString("exit code %1").arg(code));
      }
    });
    link.SetOnError([&](spawnlink::TSpawnlink& failed, spawnlink::TProcessError) {
      view.appendPlainText("cannot start: " + QString::fromStdString(failed.LastError().message()));
    });
    link.Execute();
    status = app.exec();
  }  // a child that still runs is killed here, and no worker calls the hook afterwards
  spawnlink::SetWakeMainThreadHook({});
  return status;
}
