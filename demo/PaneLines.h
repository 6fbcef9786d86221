#pragma once
// TPaneLines: the lines of a read-only text pane as a line sink. The runner and the window append
// byte lines; each becomes one line of the pane, decoded for display with the locale's code page
// (invalid bytes show as replacement characters). Appends are gathered and inserted once per turn
// of the event loop, because one insertion per line is many times slower. The view follows the end
// unless the user has scrolled up. The pane is never cleared.
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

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
  // Inserts what was appended since the last insertion; runs by itself once per event-loop turn.
  void Flush();
  // The text one appended line shows as.
  QString DisplayText(const String& S);

  // Every line the pane shows (not those still waiting for insertion).
  QStringList Lines() const;

 private:
  QPlainTextEdit* pane_;
  QStringDecoder decoder_;
  QString pending_;
  qsizetype pending_count_ = 0;
  bool flush_posted_ = false;
  bool inserted_any_ = false;
};

}  // namespace spawnlink::demo
