#include "QtMainThreadWake.h"

#include "MainThread.h"

namespace spawnlink::demo {

TQtMainThreadWake::TQtMainThreadWake(QObject* parent)
    : QObject(parent),
      event_(std::make_shared<os::WakeEvent>()),
      notifier_(static_cast<qintptr>(event_->native()), QSocketNotifier::Read) {
  SetMainThread();
  connect(&notifier_, &QSocketNotifier::activated, this, &TQtMainThreadWake::RunQueuedCalls);
  SetWakeMainThreadHook([event = event_] { event->Signal(); });
  // Calls queued before the hook was there are run on the first turn of the loop.
  event_->Signal();
}

TQtMainThreadWake::~TQtMainThreadWake() {
  SetWakeMainThreadHook({});
}

void TQtMainThreadWake::RunQueuedCalls() {
  // Cleared first: a call queued while the others run sets the event again.
  event_->Clear();
  CheckSynchronize();
}

}  // namespace spawnlink::demo
