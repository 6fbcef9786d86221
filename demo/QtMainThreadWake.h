#pragma once
// Runs the workers' synchronized calls on the Qt GUI thread. While an instance lives, queuing a
// call for the main thread signals a wake event whose descriptor a QSocketNotifier watches; the
// notifier then runs every queued call from the Qt event loop. No timer polls.
//
// Create it on the GUI thread after the application object and before any runner starts; destroy
// it after the last runner.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "WakeEvent.h"

namespace spawnlink::demo {

class TQtMainThreadWake : public QObject {
  Q_OBJECT

 public:
  explicit TQtMainThreadWake(QObject* parent = nullptr);
  ~TQtMainThreadWake() override;

 private:
  void RunQueuedCalls();

  // Shared with the hook, which a worker may still be calling while this object goes.
  std::shared_ptr<os::WakeEvent> event_;
  QSocketNotifier notifier_;
};

}  // namespace spawnlink::demo
