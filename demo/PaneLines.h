#pragma once
// TPaneLines: a read-only text pane (TMemoPane) as the form's pane sink. The runner and the window
// append byte lines; each becomes one line of the pane, unchanged (the pane decodes them for
// display). Taking lines back, emptying the pane and its history limit go to the pane at once.
// The pane keeps each line at once but shows what came once per turn of the event loop, so a
// flood costs one update of the view per turn instead of one per line.
#include <QObject>
#include <QStringList>

#include "MemoPane.h"
#include "PaneSink.h"

namespace spawnlink::demo {

class TPaneLines : public QObject, public TPaneSink {
  Q_OBJECT

 public:
  // `pane` must outlive this adapter.
  explicit TPaneLines(TMemoPane* pane);
  ~TPaneLines() override;

  void Add(const String& S) override;
  void DropLast(std::size_t Count) override { pane_->DropLastLines(Count); }
  void Clear() override { pane_->Clear(); }
  void SetHistoryLimit(std::size_t Rows) override { pane_->SetHistoryLimit(Rows); }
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
