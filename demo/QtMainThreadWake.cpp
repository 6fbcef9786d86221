#include "QtMainThreadWake.h"

#include "MainThread.h"

namespace spawnlink::demo {

namespace {

// Touched on the GUI thread only.
TQtMainThreadWake* the_wake = nullptr;
int holds = 0;

}  // namespace

TQtMainThreadWake::TQtMainThreadWake(QObject* parent)
    : QObject(parent),
      event_(std::make_shared<os::WakeEvent>()),
      notifier_(static_cast<qintptr>(event_->native()), QSocketNotifier::Read) {
  SetMainThread();
  the_wake = this;
  connect(&notifier_, &QSocketNotifier::activated, this, &TQtMainThreadWake::RunQueuedCalls);
  SetWakeMainThreadHook([event = event_] { event->Signal(); });
  // Calls queued before the hook was there are run on the first turn of the loop.
  event_->Signal();
}

TQtMainThreadWake::~TQtMainThreadWake() {
  SetWakeMainThreadHook({});
  if (the_wake == this) the_wake = nullptr;
}

void TQtMainThreadWake::HoldDeliveries() {
  ++holds;
  // The event stays set; the notifier sees it again once it is enabled.
  if (the_wake != nullptr) the_wake->notifier_.setEnabled(false);
}

void TQtMainThreadWake::LetGoDeliveries() {
  if (holds > 0 && --holds == 0 && the_wake != nullptr) the_wake->notifier_.setEnabled(true);
}

bool TQtMainThreadWake::DeliveriesHeld() noexcept { return holds > 0; }

void TQtMainThreadWake::RunQueuedCalls() {
  if (holds > 0) {
    notifier_.setEnabled(false);
    return;
  }
  // Cleared first: a call queued while the others run sets the event again.
  event_->Clear();
  CheckSynchronize();
}

}  // namespace spawnlink::demo
