#pragma once
// TPaneLines: the lines of a read-only text pane as a line sink. The runner and the window append
// byte lines; each becomes one line of the pane, decoded for display with the locale's code page
// (invalid bytes show as replacement characters). The pane is never cleared.
//
// Appends are gathered and inserted in one edit of the pane per turn of the event loop, since one
// insertion per line is many times slower. One turn inserts for a few milliseconds at most and
// leaves the rest for the next, so that the window keeps answering during a flood; while more
// than a high-water mark waits, the workers' deliveries are held back (TQtMainThreadWake), which
// slows the child through its full pipe instead of letting the backlog grow. The view follows the
// end unless the user has scrolled up.
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <deque>

#include "Strings.h"

class QPlainTextEdit;

namespace spawnlink::demo {

class TPaneLines : public QObject, public TStrings {
  Q_OBJECT

 public:
  // `pane` must outlive this adapter.
  explicit TPaneLines(QPlainTextEdit* pane);
  ~TPaneLines() override;

  void Add(const String& S) override;
  // Inserts what waits, for one turn's share of time; runs by itself from the event loop.
  void Flush();
  // The text one appended line shows as.
  QString DisplayText(const String& S);

  // Every line the pane shows (not those still waiting for insertion).
  QStringList Lines() const;
  std::size_t Waiting() const noexcept { return pending_.size(); }

 private:
  void PostFlush();
  void HoldDeliveries(bool hold);

  QPlainTextEdit* pane_;
  QStringDecoder decoder_;
  // Lines as appended; they are decoded when inserted, within the turn's time.
  std::deque<String> pending_;
  bool flush_posted_ = false;
  bool inserted_any_ = false;
  bool holding_ = false;
};

}  // namespace spawnlink::demo
