#pragma once
// Runs the workers' synchronized calls on the Qt GUI thread. While an instance lives, the main
// thread's wake hook posts one queued call into the Qt event loop, which then runs every call
// queued so far; wakes that come while that post is still pending add nothing. No timer polls.
//
// Create it on the GUI thread after the application object and before any runner starts; destroy
// it after the last runner.
#include <memory>

#include <QObject>

namespace spawnlink::demo {

class TQtMainThreadWake : public QObject {
  Q_OBJECT

 public:
  explicit TQtMainThreadWake(QObject* parent = nullptr);
  ~TQtMainThreadWake() override;

 private:
  struct Poster;
  void RunQueuedCalls();

  // Shared with the hook, which a worker may still be calling while this object goes.
  std::shared_ptr<Poster> poster_;
};

}  // namespace spawnlink::demo
