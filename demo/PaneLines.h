#pragma once
// TPaneLines: a read-only text pane (TMemoPane) as a line sink. The runner and the window append
// byte lines; each becomes one line of the pane, unchanged (the pane decodes them for display).
// Appends are gathered and handed to the pane once per turn of the event loop, so a flood costs
// one update of the view per turn instead of one per line.
#include <QObject>
#include <QStringList>
#include <deque>

#include "MemoPane.h"
#include "Strings.h"

namespace spawnlink::demo {

class TPaneLines : public QObject, public TStrings {
  Q_OBJECT

 public:
  // `pane` must outlive this adapter.
  explicit TPaneLines(TMemoPane* pane);
  ~TPaneLines() override;

  void Add(const String& S) override;
  // Hands what was appended since the last turn to the pane; runs by itself from the event loop.
  void Flush();

  // Every line the pane shows (not those still waiting for the next turn).
  QStringList Lines() const { return pane_->Lines(); }
  std::size_t Waiting() const noexcept { return pending_.size(); }

 private:
  TMemoPane* pane_;
  std::deque<String> pending_;
  bool flush_posted_ = false;
};

}  // namespace spawnlink::demo
