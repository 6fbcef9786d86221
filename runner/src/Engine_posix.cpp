// The engine on Linux: per thread priority one thread and one epoll set. Each run's output
// pipes, input pipe (while it has input to write) and process handle are in the set as the run's
// Watch names them; its deadline is the wait's time-out; a wake from the main thread comes
// through one eventfd for all runs; the host-death guard's watch is there too, served as it fires.
// A silent run costs no wake-up.
#include "Engine.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ChildWait.h"
#include "HostDeathGuard.h"
#include "Pipe.h"
#include "ProcessThread.h"
#include "Thread.h"
#include "UniqueHandle.h"

namespace spawnlink {
namespace {

using Clock = std::chrono::steady_clock;

// Which of a run's handles an epoll entry stands for, in the low bits of its key.
enum Which : std::uint64_t { kOutput = 0, kError = 1, kInput = 2, kProcess = 3 };
constexpr std::uint64_t kWakeKey = 0;   // the eventfd; run keys start at 1 << 2
constexpr std::uint64_t kGuardKey = 1;  // the host-death guard's watch

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::system_category(), what);
}

class PosixEngine final : public TEngine {
 public:
  explicit PosixEngine(TThreadPriority priority);
  ~PosixEngine() override;

  void Add(TProcessThread& run) override;
  void Wake(TProcessThread& run) noexcept override;

 private:
  // One run as the engine drives it.
  struct Slot {
    TProcessThread* run = nullptr;
    os::NativeHandle watched[4] = {os::kInvalidHandle, os::kInvalidHandle, os::kInvalidHandle,
                                   os::kInvalidHandle};
    Clock::time_point deadline = Clock::time_point::max();  // also its key in deadlines_
    os::ChildActivity activity;                             // gathered since its last cycle
    bool due = false;                                       // in due_: to be cycled in this round
  };

  class LoopThread : public TThread {
   public:
    explicit LoopThread(PosixEngine& engine) : TThread(true), engine_(engine) {}
    // Joined without running the main thread's queued calls (WaitFor would): the engine goes
    // from inside the component's calls, where no other component's event may run.
    ~LoopThread() override { Join(); }

   protected:
    void Execute() override {
      NameThisThread("spawnlink-io");
      engine_.Loop();
    }

   private:
    PosixEngine& engine_;
  };

  void Loop();
  void Signal() noexcept;
  // Puts the host-death guard's watch in the set: its end, seen at once, is replaced by this
  // thread. Without it (it cannot be made) a lost guard is replaced at the next start.
  void WatchHostDeathGuard() noexcept;
  // Runs one cycle of `slot`; false once its run is over.
  bool CycleOf(Slot& slot);
  // Brings the epoll entries of `slot` in line with what its run watches now.
  void Watch(std::uint64_t id, Slot& slot);
  void Forget(std::uint64_t id, Slot& slot);
  // Puts the run of `id` among those to be cycled in this round, once.
  void MarkDue(std::uint64_t id, Slot& slot);

  os::UniqueHandle epoll_;
  os::UniqueHandle wake_;
  // Guards what the main thread hands over.
  std::mutex mutex_;
  std::vector<TProcessThread*> added_;
  std::vector<std::uint64_t> woken_;
  bool quit_ = false;
  bool signalled_ = false;  // the eventfd holds a wake not yet read
  std::uint64_t next_id_ = 1;
  // The loop's own.
  std::unordered_map<std::uint64_t, Slot> slots_;
  // The runs' deadlines, nearest first, so that a round costs what has news, not every run.
  std::set<std::pair<Clock::time_point, std::uint64_t>> deadlines_;
  std::vector<std::uint64_t> due_;
  std::unique_ptr<LoopThread> thread_;  // last: it goes first, before what it uses
};

PosixEngine::PosixEngine(TThreadPriority priority) {
  epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_.valid()) Fail("epoll_create1");
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_.valid()) Fail("eventfd");
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeKey;
  if (::epoll_ctl(static_cast<int>(epoll_.get()), EPOLL_CTL_ADD, static_cast<int>(wake_.get()),
                  &event) != 0) {
    Fail("epoll_ctl");
  }
  WatchHostDeathGuard();
  auto thread = std::make_unique<LoopThread>(*this);
  thread->SetPriority(priority);
  thread->Resume();
  thread_ = std::move(thread);
}

PosixEngine::~PosixEngine() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  Signal();
  thread_.reset();  // joined: no run is left, and it needs nothing of the main thread to end
}

void PosixEngine::WatchHostDeathGuard() noexcept {
  const int watch = os::detail::HostDeathGuardWatch();
  if (watch < 0) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kGuardKey;
  (void)::epoll_ctl(static_cast<int>(epoll_.get()), EPOLL_CTL_ADD, watch, &event);
}

void PosixEngine::Signal() noexcept {
  const std::uint64_t one = 1;
  ssize_t written;
  do {
    written = ::write(static_cast<int>(wake_.get()), &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

void PosixEngine::Add(TProcessThread& run) {
  bool signal;
  {
    std::lock_guard lock(mutex_);
    run.EngineKey() = next_id_++ << 2;
    added_.push_back(&run);
    signal = !std::exchange(signalled_, true);
  }
  if (signal) Signal();
}

void PosixEngine::Wake(TProcessThread& run) noexcept {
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

bool PosixEngine::CycleOf(Slot& slot) {
  TProcessThread& run = *slot.run;
  const os::ChildActivity activity = std::exchange(slot.activity, os::ChildActivity{});
  try {
    return run.Cycle(activity);
  } catch (...) {
    run.Fail(std::current_exception());
  }
  return run.Cycle({});
}

void PosixEngine::Watch(std::uint64_t id, Slot& slot) {
  const os::ChildWatch watch = slot.run->Watch();
  const os::NativeHandle wanted[4] = {
      watch.output, watch.error, watch.input,
      watch.process != nullptr ? watch.process->native() : os::kInvalidHandle};
  const int epoll = static_cast<int>(epoll_.get());
  for (std::uint64_t which = 0; which < 4; ++which) {
    os::NativeHandle& have = slot.watched[which];
    if (have == wanted[which]) continue;
    // A handle the run has closed has left the set with its close; removing it again is harmless
    // (no other entry can have taken its number yet: entries are added on this thread only).
    if (have != os::kInvalidHandle) {
      (void)::epoll_ctl(epoll, EPOLL_CTL_DEL, static_cast<int>(have), nullptr);
    }
    have = wanted[which];
    if (have == os::kInvalidHandle) continue;
    epoll_event event{};
    event.events = which == kInput ? EPOLLOUT : EPOLLIN;
    event.data.u64 = id | which;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, static_cast<int>(have), &event) != 0) {
      // What cannot be watched is looked at in each cycle instead, which a deadline keeps coming.
      have = os::kInvalidHandle;
      slot.run->Fail(std::make_exception_ptr(
          std::system_error(errno, std::system_category(), "watching the child")));
      MarkDue(id, slot);
    }
  }
  const Clock::time_point deadline =
      watch.timeout.count() >= 0 ? Clock::now() + watch.timeout : Clock::time_point::max();
  if (deadline == slot.deadline) return;
  if (slot.deadline != Clock::time_point::max()) deadlines_.erase({slot.deadline, id});
  slot.deadline = deadline;
  if (deadline != Clock::time_point::max()) deadlines_.insert({deadline, id});
}

void PosixEngine::MarkDue(std::uint64_t id, Slot& slot) {
  if (slot.due) return;
  slot.due = true;
  due_.push_back(id);
}

void PosixEngine::Forget(std::uint64_t id, Slot& slot) {
  if (slot.deadline != Clock::time_point::max()) deadlines_.erase({slot.deadline, id});
  const int epoll = static_cast<int>(epoll_.get());
  for (os::NativeHandle& have : slot.watched) {
    if (have != os::kInvalidHandle) {
      (void)::epoll_ctl(epoll, EPOLL_CTL_DEL, static_cast<int>(have), nullptr);
    }
    have = os::kInvalidHandle;
  }
}

void PosixEngine::Loop() {
  os::BlockBrokenPipeSignalInThisThread();
  std::vector<epoll_event> events(256);
  std::vector<std::uint64_t> cycling;
  for (;;) {
    // A run already due (output waiting) means no waiting in this round; else the nearest
    // deadline of all runs is the wait's time-out.
    int timeout_ms = -1;
    if (!due_.empty()) {
      timeout_ms = 0;
    } else if (!deadlines_.empty()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadlines_.begin()->first - Clock::now());
      timeout_ms = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }
    const int count = ::epoll_wait(static_cast<int>(epoll_.get()), events.data(),
                                   static_cast<int>(events.size()), timeout_ms);
    os::NoteChildWaitRound();
    if (count < 0 && errno != EINTR) {
      // The set cannot be waited on: every run fails, as its own wait failing would fail it.
      const std::error_code failure(errno, std::system_category());
      for (auto& [id, slot] : slots_) {
        slot.run->Fail(std::make_exception_ptr(std::system_error(failure, "waiting")));
        MarkDue(id, slot);
      }
    }
    bool woken = false;
    for (int i = 0; i < count; ++i) {
      const std::uint64_t key = events[static_cast<std::size_t>(i)].data.u64;
      if (key == kWakeKey) {
        woken = true;
        continue;
      }
      if (key == kGuardKey) {
        os::detail::ServeHostDeathGuard();
        continue;
      }
      const std::uint64_t id = key & ~std::uint64_t{3};
      const auto found = slots_.find(id);
      if (found == slots_.end()) continue;
      Slot& slot = found->second;
      switch (key & 3) {
        case kOutput:
          slot.activity.output = true;
          break;
        case kError:
          slot.activity.error = true;
          break;
        case kInput:
          slot.activity.input = true;
          break;
        default:
          slot.activity.ended = true;
          break;
      }
      MarkDue(id, slot);
    }
    if (woken) {
      std::uint64_t value;
      (void)::read(static_cast<int>(wake_.get()), &value, sizeof value);
      std::vector<TProcessThread*> added;
      std::vector<std::uint64_t> wakes;
      {
        std::lock_guard lock(mutex_);
        signalled_ = false;
        added.swap(added_);
        wakes.swap(woken_);
        if (quit_ && slots_.empty() && added.empty()) return;
      }
      for (TProcessThread* run : added) {
        const std::uint64_t id = run->EngineKey();
        Slot& slot = slots_[id];
        slot.run = run;
        CountRun(1);
        MarkDue(id, slot);  // its first cycle writes the input queued before the start
      }
      for (const std::uint64_t id : wakes) {
        const auto found = slots_.find(id);
        if (found == slots_.end()) continue;
        found->second.activity.woken = true;
        MarkDue(id, found->second);
      }
    }
    const Clock::time_point now = Clock::now();
    for (auto next = deadlines_.begin(); next != deadlines_.end() && next->first <= now; ++next) {
      MarkDue(next->second, slots_.at(next->second));
    }
    // The runs due now; a cycle may make its run (or another) due again for the next round.
    cycling.swap(due_);
    due_.clear();
    for (const std::uint64_t id : cycling) {
      Slot& slot = slots_.at(id);
      slot.due = false;
    }
    for (const std::uint64_t id : cycling) {
      Slot& slot = slots_.at(id);
      if (!CycleOf(slot)) {
        // Its handles leave the set before its end is queued: the run (and they) may be gone at
        // any moment after.
        Forget(id, slot);
        TProcessThread& run = *slot.run;
        slots_.erase(id);
        CountRun(-1);
        run.QueueEnd();
        continue;
      }
      Watch(id, slot);
      if (slot.run->Ready()) MarkDue(id, slot);
    }
    if (slots_.empty()) {
      std::lock_guard lock(mutex_);
      if (quit_ && added_.empty()) return;
    }
  }
}

}  // namespace

std::shared_ptr<TEngine> TEngine::Make(TThreadPriority Priority) {
  return std::make_shared<PosixEngine>(Priority);
}

}  // namespace spawnlink
