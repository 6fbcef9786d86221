#include "QtMainThreadWake.h"

#include <atomic>
#include <mutex>

#include <QMetaObject>

#include <spawnlink/MainThread.h>

namespace spawnlink::demo {

// What the hook reaches from any thread: the object to post to (null once it is gone) and
// whether a post is already on its way.
struct TQtMainThreadWake::Poster {
  std::mutex mutex;
  TQtMainThreadWake* target = nullptr;
  std::atomic<bool> pending{false};

  void Post() {
    if (pending.exchange(true)) return;  // the post on its way runs this call too
    std::lock_guard lock(mutex);
    if (target == nullptr) return;
    QMetaObject::invokeMethod(target, &TQtMainThreadWake::RunQueuedCalls, Qt::QueuedConnection);
  }
};

TQtMainThreadWake::TQtMainThreadWake(QObject* parent)
    : QObject(parent), poster_(std::make_shared<Poster>()) {
  SetMainThread();
  poster_->target = this;
  SetWakeMainThreadHook([poster = poster_] { poster->Post(); });
  // Calls queued before the hook was there are run on the first turn of the loop.
  poster_->Post();
}

TQtMainThreadWake::~TQtMainThreadWake() {
  SetWakeMainThreadHook({});
  std::lock_guard lock(poster_->mutex);
  poster_->target = nullptr;
}

void TQtMainThreadWake::RunQueuedCalls() {
  // Cleared first: a call queued while the others run posts again.
  poster_->pending.store(false);
  CheckSynchronize();
}

}  // namespace spawnlink::demo
