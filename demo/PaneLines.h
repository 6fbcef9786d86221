#pragma once
// TPaneLines: a read-only text pane (TMemoPane) as a line sink. The runner and the window append
// byte lines; each becomes one line of the pane, unchanged (the pane decodes them for display).
// The pane keeps each line at once but shows what came once per turn of the event loop, so a
// flood costs one update of the view per turn instead of one per line.
#include <QObject>
#include <QStringList>

#include <spawnlink/Strings.h>

#include "MemoPane.h"

namespace spawnlink::demo {

class TPaneLines : public QObject, public TStrings {
  Q_OBJECT

 public:
  // `pane` must outlive this adapter.
  explicit TPaneLines(TMemoPane* pane);
  ~TPaneLines() override;

  void Add(const String& S) override;
  // Shows what was appended since the last turn; runs by itself from the event loop.
  void Flush();

  // Every line the pane shows (not those still waiting for the next turn).
  QStringList Lines() const { return pane_->Lines(); }
  std::size_t Waiting() const noexcept { return pane_->AddedCount(); }

 private:
  TMemoPane* pane_;
  bool flush_posted_ = false;
};

}  // namespace spawnlink::demo
