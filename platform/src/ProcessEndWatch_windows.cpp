/*
 * Posts a packet with `key_` to a completion port when a process ends. It uses a one-shot
 * thread-pool wait whose callback runs in the wait thread. The destructor's blocking unregister
 * ensures no post follows destruction.
 */
#include "ProcessEndWatch_windows.h"

#include "Win32Handles.h"

namespace spawnlink::os {

ProcessEndWatch::ProcessEndWatch(NativeHandle process, const CompletionPort& port,
                                 std::uintptr_t key)
    : port_(port), key_(key) {
  // Run in the pool's waiting thread: the callback only queues a packet.
  if (!::RegisterWaitForSingleObject(&wait_, AsHandle(process), &ProcessEndWatch::Ended, this,
                                     INFINITE, WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD)) {
    wait_ = nullptr;
    ThrowLastWin32Error("RegisterWaitForSingleObject");
  }
}

ProcessEndWatch::~ProcessEndWatch() {
  ::UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
}

// The timeout flag is ignored: with an INFINITE wait, the callback fires only once the process
// handle is signaled.
void CALLBACK ProcessEndWatch::Ended(void* context, BOOLEAN) {
  const auto* watch = static_cast<const ProcessEndWatch*>(context);
  // `port_` is held by reference, so the port must outlive this watch.
  watch->port_.Post(watch->key_);
}

}  // namespace spawnlink::os
