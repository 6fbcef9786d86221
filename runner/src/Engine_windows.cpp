// The engine on Windows: per thread priority one thread and one I/O completion port. The thread
// serves the port (CompletionPort_windows.h), so every pipe end a run reads or writes on it is
// tied to the port and its completions come there, each keyed by the end's name; a read is kept
// in flight on each output pipe the run watches, and a write completes there while input is on
// its way. A child's end comes there from the thread pool's wait (ProcessEndWatch_windows.h), a
// wake from the main thread as a packet of its own for all runs, and the runs' nearest deadline is
// the wait's time-out. A silent run costs no wake-up, and any number of runs share the one wait.
#include "Engine.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ChildWait.h"
#include "CompletionPort_windows.h"
#include "PipeEnd_windows.h"
#include "ProcessEndWatch_windows.h"
#include "ProcessThread.h"
#include "Thread.h"

namespace spawnlink {
namespace {

using Clock = std::chrono::steady_clock;

// Which of a run's pipe ends an entry stands for.
enum Which : std::uint8_t { kOutput = 0, kError = 1, kInput = 2 };
// The keys of the port's packets: a pipe end's name has its low bits 01 (PipeEnd_windows.h); a
// run's process end is (id << 2) | 2; a wake is 0.
constexpr std::uintptr_t kWakeKey = 0;
constexpr std::uintptr_t ProcessKey(std::uint64_t id) {
  return static_cast<std::uintptr_t>(id << 2) | 2;
}

class WindowsEngine final : public TEngine {
 public:
  explicit WindowsEngine(TThreadPriority priority);
  ~WindowsEngine() override;

  void Add(TProcessThread& run) override;
  void Wake(TProcessThread& run) noexcept override;

 private:
  // One run as the engine drives it.
  struct Slot {
    TProcessThread* run = nullptr;
    os::NativeHandle watched[3] = {os::kInvalidHandle, os::kInvalidHandle, os::kInvalidHandle};
    std::unique_ptr<os::ProcessEndWatch> end;  // while the run watches its child's end
    Clock::time_point deadline = Clock::time_point::max();
    os::ChildActivity activity;  // gathered since its last cycle
    bool due = false;            // to be cycled in this round
  };
  // A watched pipe end: whose, and which of its ends.
  struct Watcher {
    std::uint64_t id;
    Which which;
  };

  class LoopThread : public TThread {
   public:
    explicit LoopThread(WindowsEngine& engine) : TThread(true), engine_(engine) {}
    // Joined without running the main thread's queued calls (WaitFor would): the engine goes
    // from inside the component's calls, where no other component's event may run.
    ~LoopThread() override { Join(); }

   protected:
    void Execute() override {
      NameThisThread("spawnlink-io");
      engine_.Loop();
    }

   private:
    WindowsEngine& engine_;
  };

  void Loop();
  void Signal() noexcept;
  // Runs one cycle of `slot`; false once its run is over.
  bool CycleOf(Slot& slot);
  // Brings what the port watches of `slot` in line with what its run watches now, starting the
  // reads it waits for.
  void Watch(std::uint64_t id, Slot& slot);
  // `slot` of run `id` no longer watches `end`.
  void Unwatch(std::uint64_t id, os::NativeHandle end);
  void Forget(std::uint64_t id, Slot& slot);
  void Take(const OVERLAPPED_ENTRY& packet);

  os::CompletionPort port_;
  // Guards what the main thread hands over.
  std::mutex mutex_;
  std::vector<TProcessThread*> added_;
  std::vector<std::uint64_t> woken_;
  bool quit_ = false;
  bool signalled_ = false;  // a wake packet is queued and not yet taken
  std::uint64_t next_id_ = 1;
  // The loop's own.
  std::unordered_map<std::uint64_t, Slot> slots_;
  std::unordered_map<os::NativeHandle, Watcher> ends_;
  std::unique_ptr<LoopThread> thread_;  // last: it goes first, before what it uses
};

WindowsEngine::WindowsEngine(TThreadPriority priority) {
  auto thread = std::make_unique<LoopThread>(*this);
  thread->SetPriority(priority);
  thread->Resume();
  thread_ = std::move(thread);
}

WindowsEngine::~WindowsEngine() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  Signal();
  thread_.reset();  // joined: no run is left, and it needs nothing of the main thread to end
}

void WindowsEngine::Signal() noexcept {
  port_.Post(kWakeKey);
}

void WindowsEngine::Add(TProcessThread& run) {
  bool signal;
  {
    std::lock_guard lock(mutex_);
    run.EngineKey() = next_id_++;
    added_.push_back(&run);
    signal = !std::exchange(signalled_, true);
  }
  if (signal) Signal();
}

void WindowsEngine::Wake(TProcessThread& run) noexcept {
  bool signal;
  {
    std::lock_guard lock(mutex_);
    try {
      woken_.push_back(run.EngineKey());
    } catch (...) {
      return;  // no memory: its next report or deadline brings its cycle
    }
    signal = !std::exchange(signalled_, true);
  }
  if (signal) Signal();
}

bool WindowsEngine::CycleOf(Slot& slot) {
  TProcessThread& run = *slot.run;
  const os::ChildActivity activity = std::exchange(slot.activity, os::ChildActivity{});
  try {
    return run.Cycle(activity);
  } catch (...) {
    run.Fail(std::current_exception());
  }
  return run.Cycle({});
}

void WindowsEngine::Watch(std::uint64_t id, Slot& slot) {
  const os::ChildWatch watch = slot.run->Watch();
  const os::NativeHandle wanted[3] = {watch.output, watch.error, watch.input};
  std::error_code failure;
  for (std::uint8_t which = 0; which < 3; ++which) {
    os::NativeHandle& have = slot.watched[which];
    if (have != wanted[which]) {
      Unwatch(id, have);
      have = wanted[which];
      if (have != os::kInvalidHandle) ends_[have] = Watcher{id, static_cast<Which>(which)};
    }
    os::PipeEnd* end = os::PipeEnd::Named(have);
    if (end == nullptr) continue;
    // A read is put in flight (a write is already), tied to the port; an end that has
    // something to take already gets its cycle without waiting.
    const os::PipeReadiness readiness = which == kInput ? end->PrepareWrite() : end->PrepareRead();
    if (readiness.error) failure = readiness.error;
    if (!readiness.ready) continue;
    if (which == kOutput) slot.activity.output = true;
    if (which == kError) slot.activity.error = true;
    if (which == kInput) slot.activity.input = true;
    slot.due = true;
  }
  if (watch.process == nullptr) {
    slot.end.reset();
  } else if (!slot.end) {
    try {
      // Watch names the run's own process, which the run keeps for its whole life.
      slot.end = std::make_unique<os::ProcessEndWatch>(*watch.process, port_, ProcessKey(id));
    } catch (const std::system_error& error) {
      failure = error.code();
    }
  }
  slot.deadline = Clock::time_point::max();
  if (watch.timeout.count() >= 0) slot.deadline = Clock::now() + watch.timeout;
  if (failure) {
    // What cannot be watched would never bring a cycle: the run fails, and its deadline-less
    // wait for the killed child's end is the process watch, or its next cycle at once.
    slot.run->Fail(std::make_exception_ptr(std::system_error(failure, "watching the child")));
    slot.due = true;
  }
}

void WindowsEngine::Unwatch(std::uint64_t id, os::NativeHandle end) {
  // Only its own entry: an end this run has closed may have been followed at the same address by
  // another run's end, which is watched under that run's id.
  const auto found = ends_.find(end);
  if (found != ends_.end() && found->second.id == id) ends_.erase(found);
}

void WindowsEngine::Forget(std::uint64_t id, Slot& slot) {
  for (os::NativeHandle& have : slot.watched) {
    Unwatch(id, have);
    have = os::kInvalidHandle;
  }
  slot.end.reset();
}

void WindowsEngine::Take(const OVERLAPPED_ENTRY& packet) {
  const std::uintptr_t key = packet.lpCompletionKey;
  if ((key & 3) == 2) {
    const auto found = slots_.find(key >> 2);
    if (found == slots_.end()) return;  // a run that is over
    Slot& slot = found->second;
    // A packet of a wait that has been stopped since says nothing any more.
    if (slot.end) {
      slot.activity.ended = true;
      slot.due = true;
    }
    return;
  }
  // A completion of a pipe end that is no longer watched is left: when it is watched again, its
  // readiness tells what it holds.
  const auto watcher = ends_.find(static_cast<os::NativeHandle>(key));
  if (watcher == ends_.end()) return;
  Slot& slot = slots_.at(watcher->second.id);
  switch (watcher->second.which) {
    case kOutput:
      slot.activity.output = true;
      break;
    case kError:
      slot.activity.error = true;
      break;
    case kInput:
      slot.activity.input = true;
      break;
  }
  slot.due = true;
}

void WindowsEngine::Loop() {
  os::CompletionPort::Serve(&port_);
  std::array<OVERLAPPED_ENTRY, 256> packets{};
  std::vector<std::uint64_t> due;
  bool ready = false;  // a run has output waiting: no waiting in this round
  for (;;) {
    // The nearest deadline of all runs is the wait's time-out.
    std::chrono::milliseconds timeout(-1);
    if (ready) {
      timeout = std::chrono::milliseconds(0);
    } else {
      Clock::time_point nearest = Clock::time_point::max();
      for (const auto& [id, slot] : slots_) nearest = std::min(nearest, slot.deadline);
      if (nearest != Clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now());
        timeout = std::max(left, std::chrono::milliseconds(0));
      }
    }
    std::error_code failure;
    const std::size_t count = port_.Wait(packets, timeout, failure);
    if (failure) {
      // The port cannot be waited on: every run fails, as its own wait failing would fail it.
      for (auto& [id, slot] : slots_) {
        slot.run->Fail(std::make_exception_ptr(std::system_error(failure, "waiting")));
        slot.due = true;
      }
    }
    due.clear();
    bool woken = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (packets[i].lpCompletionKey == kWakeKey) {
        woken = true;
      } else {
        Take(packets[i]);
      }
    }
    if (woken) {
      std::vector<TProcessThread*> added;
      std::vector<std::uint64_t> wakes;
      {
        std::lock_guard lock(mutex_);
        signalled_ = false;
        added.swap(added_);
        wakes.swap(woken_);
        if (quit_ && slots_.empty() && added.empty()) break;
      }
      for (TProcessThread* run : added) {
        Slot& slot = slots_[run->EngineKey()];
        slot.run = run;
        CountRun(1);
        slot.due = true;  // its first cycle writes the input queued before the start
      }
      for (const std::uint64_t id : wakes) {
        const auto found = slots_.find(id);
        if (found == slots_.end()) continue;
        found->second.activity.woken = true;
        found->second.due = true;
      }
    }
    const Clock::time_point now = Clock::now();
    ready = false;
    for (auto& [id, slot] : slots_) {
      if (slot.deadline <= now) slot.due = true;
      if (slot.due || slot.run->Ready()) due.push_back(id);
    }
    for (const std::uint64_t id : due) {
      Slot& slot = slots_.at(id);
      slot.due = false;
      if (!CycleOf(slot)) {
        // Its pipe ends and its process watch leave the engine before its end is queued: the
        // run (and they) may be gone at any moment after.
        Forget(id, slot);
        TProcessThread& run = *slot.run;
        slots_.erase(id);
        CountRun(-1);
        run.QueueEnd();
        continue;
      }
      Watch(id, slot);
      ready = ready || slot.run->Ready() || slot.due;
    }
    if (slots_.empty()) {
      std::lock_guard lock(mutex_);
      if (quit_ && added_.empty()) break;
    }
  }
  os::CompletionPort::Serve(nullptr);
}

}  // namespace

std::shared_ptr<TEngine> TEngine::Make(TThreadPriority Priority) {
  return std::make_shared<WindowsEngine>(Priority);
}

}  // namespace spawnlink
