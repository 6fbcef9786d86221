#include "MainThreadWake_windows.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include <spawnlink/MainThread.h>

namespace spawnlink::demo {

namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"SpawnlinkMainThreadWake";

}  // namespace

// What the hook reaches from any thread: the window to post to (null once it is gone) and
// whether a message is already on its way.
struct TMainThreadWake::Poster {
  std::mutex mutex;
  HWND target = nullptr;
  std::atomic<bool> pending{false};

  void Post() {
    if (pending.exchange(true)) return;  // the message on its way runs this call too
    std::lock_guard lock(mutex);
    if (target != nullptr) PostMessageW(target, kWakeMessage, 0, 0);
  }
};

TMainThreadWake::TMainThreadWake() : poster_(std::make_shared<Poster>()) {
  SetMainThread();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &TMainThreadWake::WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);  // fails harmlessly when a former instance registered it
  window_ =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window_ == nullptr) throw std::runtime_error("cannot create the main thread's wake window");
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  poster_->target = window_;
  SetWakeMainThreadHook([poster = poster_] { poster->Post(); });
  // Calls queued before the hook was there are run on the first turn of the loop.
  poster_->Post();
}

TMainThreadWake::~TMainThreadWake() {
  SetWakeMainThreadHook({});
  {
    std::lock_guard lock(poster_->mutex);
    poster_->target = nullptr;
  }
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

LRESULT CALLBACK TMainThreadWake::WindowProc(HWND Window, UINT Message, WPARAM WParam,
                                             LPARAM LParam) {
  if (Message != kWakeMessage) return DefWindowProcW(Window, Message, WParam, LParam);
  auto* self = reinterpret_cast<TMainThreadWake*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (self == nullptr) return 0;
  // Cleared first: a call queued while the others run posts again.
  self->poster_->pending.store(false);
  ++self->delivered_;
  CheckSynchronize();
  return 0;
}

}  // namespace spawnlink::demo
