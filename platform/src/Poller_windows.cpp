// Poller on Windows: one I/O completion port. The thread that waits serves the port
// (CompletionPort_windows.h), so every pipe end it reads or writes is tied to the port and its
// completions come there, keyed by the end's name; a watched end we read keeps a read in flight
// (PipeEnd_windows.h), which Watch and Rearm put there. A process's end comes from the thread
// pool's wait (ProcessEndWatch_windows.h) as a packet keyed by its watch's serial number, a wake as
// a packet of its own. An end that is ready when it is watched is reported by the next wait
// without waiting.
#include "Poller.h"

#include <array>
#include <unordered_map>

#include "ChildWait.h"
#include "CompletionPort_windows.h"
#include "PipeEnd_windows.h"
#include "ProcessEndWatch_windows.h"

namespace spawnlink::os {
namespace {

// The keys of the port's packets: a pipe end's name has its low bits 01; a process watch's key
// is (serial << 2) | 2; a wake is 0.
constexpr std::uintptr_t kWakePacket = 0;
constexpr std::uintptr_t ProcessPacket(std::uint64_t serial) {
  return static_cast<std::uintptr_t>(serial << 2) | 2;
}

}  // namespace

class Poller::State {
 public:
  struct EndWatch {
    std::uint64_t serial;
    std::uint64_t key;
    std::unique_ptr<ProcessEndWatch> watch;
  };

  CompletionPort port;
  std::unordered_map<NativeHandle, std::uint64_t> pipes;     // a pipe end's name -> its key
  std::unordered_map<NativeHandle, EndWatch> processes;      // a process handle -> its watch
  std::unordered_map<std::uint64_t, std::uint64_t> serials;  // a process watch's serial -> key
  std::uint64_t next_serial = 1;
  std::vector<std::uint64_t> ready;  // found ready outside a wait, reported by the next one
  std::array<OVERLAPPED_ENTRY, 256> packets{};

  // The calling thread is the poller's: pipe operations it starts complete to this port.
  void Serve() const noexcept { CompletionPort::Serve(&port); }
};

Poller::Poller() : state_(std::make_unique<State>()) {}

Poller::~Poller() = default;

std::error_code Poller::Watch(NativeHandle handle, PollFor What, std::uint64_t key) {
  if (What == PollFor::kEnd) {
    State::EndWatch& entry = state_->processes[handle];
    if (entry.watch) state_->serials.erase(entry.serial);
    entry.watch.reset();
    entry.serial = state_->next_serial++;
    entry.key = key;
    state_->serials[entry.serial] = key;
    try {
      entry.watch =
          std::make_unique<ProcessEndWatch>(handle, state_->port, ProcessPacket(entry.serial));
    } catch (const std::system_error& error) {
      state_->serials.erase(entry.serial);
      state_->processes.erase(handle);
      return error.code();
    }
    return {};
  }
  // A handle that is no pipe end of ours (none is given in practice) is not watched.
  if (PipeEnd::Named(handle) == nullptr) return {};
  state_->pipes[handle] = key;
  return Rearm(handle, What, key);
}

std::error_code Poller::Rearm(NativeHandle handle, PollFor What, std::uint64_t key) {
  PipeEnd* end = PipeEnd::Named(handle);
  if (end == nullptr || What == PollFor::kEnd) return {};
  state_->Serve();
  // A read is put in flight (a write is already); an end that has something to take already is
  // reported without waiting.
  const PipeReadiness readiness =
      What == PollFor::kWrite ? end->PrepareWrite() : end->PrepareRead();
  if (readiness.ready) state_->ready.push_back(key);
  return readiness.error;
}

void Poller::Unwatch(NativeHandle handle, PollFor What) noexcept {
  if (What != PollFor::kEnd) {
    state_->pipes.erase(handle);
    return;
  }
  const auto found = state_->processes.find(handle);
  if (found == state_->processes.end()) return;
  state_->serials.erase(found->second.serial);
  state_->processes.erase(found);  // stops the pool's wait, waiting for a callback under way
}

void Poller::Wake() noexcept {
  state_->port.Post(kWakePacket);
}

PollResult Poller::Wait(std::vector<std::uint64_t>& ready, std::chrono::milliseconds timeout) {
  State& state = *state_;
  state.Serve();
  PollResult result;
  if (!state.ready.empty()) {
    timeout = std::chrono::milliseconds(0);
    ready.insert(ready.end(), state.ready.begin(), state.ready.end());
    state.ready.clear();
  }
  const std::size_t count = state.port.Wait(state.packets, timeout, result.failure);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uintptr_t packet = state.packets[i].lpCompletionKey;
    if (packet == kWakePacket) {
      result.woken = true;
    } else if ((packet & 3) == 2) {
      // A packet of a watch that has been stopped since says nothing any more.
      const auto found = state.serials.find(packet >> 2);
      if (found != state.serials.end()) ready.push_back(found->second);
    } else {
      // A completion of an end that is no longer watched is left: when it is watched again,
      // its readiness tells what it holds.
      const auto found = state.pipes.find(static_cast<NativeHandle>(packet));
      if (found != state.pipes.end()) ready.push_back(found->second);
    }
  }
  return result;
}

}  // namespace spawnlink::os
