#pragma once
// Runs the workers' synchronized calls on the Win32 window's thread. While an instance lives,
// the main thread's wake hook posts one message to a message-only window of this thread, which
// then runs every call queued so far; wakes that come while that message is still pending add
// nothing. No timer polls. Any message loop of the thread dispatches it, a modal one (a file
// dialog, moving the window) included.
//
// Create it on the window's thread before any runner starts; destroy it after the last runner.
#include <windows.h>

#include <memory>

namespace spawnlink::demo {

class TMainThreadWake {
 public:
  TMainThreadWake();
  ~TMainThreadWake();
  TMainThreadWake(const TMainThreadWake&) = delete;
  TMainThreadWake& operator=(const TMainThreadWake&) = delete;

  // How many wake messages ran (each ran every call queued before it).
  long Delivered() const noexcept { return delivered_; }

 private:
  struct Poster;
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

  // Shared with the hook, which a worker may still be calling while this object goes.
  std::shared_ptr<Poster> poster_;
  HWND window_ = nullptr;
  long delivered_ = 0;
};

}  // namespace spawnlink::demo
