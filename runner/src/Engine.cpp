// The engine: per thread priority one thread and one poller (Poller.h: epoll on Linux, an I/O
// completion port on Windows). Each run's output pipes, input pipe (while it has input to write)
// and process handle are watched as the run's Watch names them; the runs' deadlines are one
// ordered set, the nearest of which is the wait's time-out; a wake from the main thread comes
// through the poller for all runs. A round takes what the wait found, cycles first the runs whose
// deadline has come (so that a stop or a time-out never waits for another run's output), then
// the others, and between two cycles cycles any run whose deadline has come meanwhile. A silent
// run costs no wake-up. The engines of a host are kept while something uses them.
#include "Engine.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ChildWait.h"
#include "Pipe.h"
#include "Poller.h"
#include "ProcessThread.h"
#include "Thread.h"

namespace spawnlink {
namespace {

// What the runs of one engine may read ahead together, and the least and most a run reads ahead
// per stream and batch.
constexpr std::size_t kReadBudget = 16 * 1024 * 1024;
constexpr std::size_t kLeastShare = 16 * 1024;
constexpr std::size_t kMostShare = 1024 * 1024;
// The most storage blocks an engine keeps for later runs (16 MiB).
constexpr std::size_t kKeptBlocks = 1024;

using Clock = std::chrono::steady_clock;

// Which of a run's handles a watch stands for, in the low bits of its key.
enum Which : std::uint64_t { kOutput = 0, kError = 1, kInput = 2, kProcess = 3 };
constexpr os::PollFor kPollFor[4] = {os::PollFor::kRead, os::PollFor::kRead, os::PollFor::kWrite,
                                     os::PollFor::kEnd};

class PollingEngine final : public TEngine {
 public:
  explicit PollingEngine(TThreadPriority priority);
  ~PollingEngine() override;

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
    bool due = false;                                       // in due_: to be cycled
    std::uint64_t round = 0;                                // the last round that cycled it
  };

  class LoopThread : public TThread {
   public:
    explicit LoopThread(PollingEngine& engine) : TThread(true), engine_(engine) {}
    // Joined without running the main thread's queued calls (WaitFor would): the engine goes
    // from inside the component's calls, where no other component's event may run.
    ~LoopThread() override { Join(); }

   protected:
    void Execute() override {
      NameThisThread("spawnlink-io");
      engine_.Loop();
    }

   private:
    PollingEngine& engine_;
  };

  void Loop();
  // Takes what the main thread handed over; false when the engine is to end.
  bool TakeHandedOver();
  // Notes what the wait found ready.
  void Note(std::uint64_t key);
  // Cycles the run of `id` once in this round, if it still runs and has not had its cycle yet.
  void CycleRun(std::uint64_t id);
  // Cycles every run whose deadline is at or before `now` and that this round has not cycled.
  void CycleDueDeadlines(Clock::time_point now);
  // Brings the watches of `slot` in line with what its run watches now.
  void Watch(std::uint64_t id, Slot& slot);
  void Forget(std::uint64_t id, Slot& slot);
  // Puts the run of `id` among those to be cycled in the next round, once.
  void MarkDue(std::uint64_t id, Slot& slot);

  os::Poller poller_;
  // Guards what the main thread hands over.
  std::mutex mutex_;
  std::vector<TProcessThread*> added_;
  std::vector<std::uint64_t> woken_;
  bool quit_ = false;
  bool signalled_ = false;  // a wake is on its way and not taken yet
  std::uint64_t next_id_ = 1;
  // The loop's own.
  std::unordered_map<std::uint64_t, Slot> slots_;
  // The runs' deadlines, nearest first, so that a round costs what has news, not every run.
  std::set<std::pair<Clock::time_point, std::uint64_t>> deadlines_;
  std::vector<std::uint64_t> due_;
  std::uint64_t round_ = 0;
  std::unique_ptr<LoopThread> thread_;  // last: it goes first, before what it uses
};

PollingEngine::PollingEngine(TThreadPriority priority) {
  auto thread = std::make_unique<LoopThread>(*this);
  thread->SetPriority(priority);
  thread->Resume();
  thread_ = std::move(thread);
}

PollingEngine::~PollingEngine() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  poller_.Wake();
  thread_.reset();  // joined: no run is left, and it needs nothing of the main thread to end
}

void PollingEngine::Add(TProcessThread& run) {
  bool signal;
  {
    std::lock_guard lock(mutex_);
    run.EngineKey() = next_id_++ << 2;
    added_.push_back(&run);
    signal = !std::exchange(signalled_, true);
  }
  if (signal) poller_.Wake();
}

void PollingEngine::Wake(TProcessThread& run) noexcept {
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
  if (signal) poller_.Wake();
}

void PollingEngine::Watch(std::uint64_t id, Slot& slot) {
  const os::ChildWatch watch = slot.run->Watch();
  const os::NativeHandle wanted[4] = {
      watch.output, watch.error, watch.input,
      watch.process != nullptr ? watch.process->native() : os::kInvalidHandle};
  std::error_code failure;
  for (std::uint64_t which = 0; which < 4; ++which) {
    os::NativeHandle& have = slot.watched[which];
    std::error_code error;
    if (have == wanted[which]) {
      // Still watched: on Windows its next read is put in flight now.
      if (have != os::kInvalidHandle) error = poller_.Rearm(have, kPollFor[which], id | which);
    } else {
      // A handle the run has closed has left the poller with its close; unwatching it again is
      // harmless (no other watch can have taken its number yet: watches start on this thread
      // only, and each run's right after its cycle).
      if (have != os::kInvalidHandle) poller_.Unwatch(have, kPollFor[which]);
      have = wanted[which];
      if (have != os::kInvalidHandle) {
        error = poller_.Watch(have, kPollFor[which], id | which);
        if (error) have = os::kInvalidHandle;
      }
    }
    if (error && !failure) failure = error;
  }
  if (failure) {
    // What cannot be watched would never bring a cycle: the run fails, and is cycled again
    // at once (its killed child's end is watched, or looked at in each cycle).
    slot.run->Fail(std::make_exception_ptr(std::system_error(failure, "watching the child")));
    MarkDue(id, slot);
  }
  const Clock::time_point deadline =
      watch.timeout.count() >= 0 ? Clock::now() + watch.timeout : Clock::time_point::max();
  if (deadline == slot.deadline) return;
  if (slot.deadline != Clock::time_point::max()) deadlines_.erase({slot.deadline, id});
  slot.deadline = deadline;
  if (deadline != Clock::time_point::max()) deadlines_.insert({deadline, id});
}

void PollingEngine::MarkDue(std::uint64_t id, Slot& slot) {
  if (slot.due) return;
  slot.due = true;
  due_.push_back(id);
}

void PollingEngine::Forget(std::uint64_t id, Slot& slot) {
  if (slot.deadline != Clock::time_point::max()) deadlines_.erase({slot.deadline, id});
  for (std::uint64_t which = 0; which < 4; ++which) {
    os::NativeHandle& have = slot.watched[which];
    if (have != os::kInvalidHandle) poller_.Unwatch(have, kPollFor[which]);
    have = os::kInvalidHandle;
  }
}

void PollingEngine::Note(std::uint64_t key) {
  const std::uint64_t id = key & ~std::uint64_t{3};
  const auto found = slots_.find(id);
  if (found == slots_.end()) return;  // a run that is over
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

bool PollingEngine::TakeHandedOver() {
  std::vector<TProcessThread*> added;
  std::vector<std::uint64_t> wakes;
  {
    std::lock_guard lock(mutex_);
    signalled_ = false;
    added.swap(added_);
    wakes.swap(woken_);
    if (quit_ && slots_.empty() && added.empty()) return false;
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
  return true;
}

void PollingEngine::CycleRun(std::uint64_t id) {
  const auto found = slots_.find(id);
  if (found == slots_.end()) return;  // ended earlier in this round
  Slot& slot = found->second;
  if (slot.round == round_) return;
  slot.round = round_;
  slot.due = false;
  TProcessThread& run = *slot.run;
  bool going;
  try {
    going = run.Cycle(std::exchange(slot.activity, os::ChildActivity{}));
  } catch (...) {
    run.Fail(std::current_exception());
    going = run.Cycle({});
  }
  if (!going) {
    // Its handles leave the poller before its end is queued: the run (and they) may be gone at
    // any moment after.
    Forget(id, slot);
    slots_.erase(found);
    CountRun(-1);
    run.QueueEnd();
    return;
  }
  Watch(id, slot);
  if (run.Ready()) MarkDue(id, slot);
}

void PollingEngine::CycleDueDeadlines(Clock::time_point now) {
  std::vector<std::uint64_t> ids;
  for (auto next = deadlines_.begin(); next != deadlines_.end() && next->first <= now; ++next) {
    if (slots_.at(next->second).round != round_) ids.push_back(next->second);
  }
  for (const std::uint64_t id : ids) CycleRun(id);
}

void PollingEngine::Loop() {
  os::BlockBrokenPipeSignalInThisThread();
  std::vector<std::uint64_t> ready;
  std::vector<std::uint64_t> cycling;
  for (;;) {
    // A run already due (output waiting) means no waiting in this round; else the nearest
    // deadline of all runs is the wait's time-out.
    std::chrono::milliseconds timeout(-1);
    if (!due_.empty()) {
      timeout = std::chrono::milliseconds(0);
    } else if (!deadlines_.empty()) {
      timeout = std::max(
          std::chrono::ceil<std::chrono::milliseconds>(deadlines_.begin()->first - Clock::now()),
          std::chrono::milliseconds(0));
    }
    ready.clear();
    const os::PollResult polled = poller_.Wait(ready, timeout);
    if (polled.failure) {
      // The poller cannot be waited on: every run fails, as its own wait failing would fail it.
      for (auto& [id, slot] : slots_) {
        slot.run->Fail(std::make_exception_ptr(std::system_error(polled.failure, "waiting")));
        MarkDue(id, slot);
      }
    }
    for (const std::uint64_t key : ready) Note(key);
    if (polled.woken && !TakeHandedOver()) return;
    ++round_;
    // The runs due now, those whose deadline has come first: their stops act before any run
    // reads. A cycle may make its run (or another) due again for the next round.
    cycling.swap(due_);
    due_.clear();
    for (const std::uint64_t id : cycling) slots_.at(id).due = false;
    CycleDueDeadlines(Clock::now());
    for (const std::uint64_t id : cycling) {
      CycleRun(id);
      // A deadline that came while others read is not kept waiting for the rest of the round.
      if (!deadlines_.empty() && deadlines_.begin()->first <= Clock::now()) {
        CycleDueDeadlines(Clock::now());
      }
    }
    if (slots_.empty()) {
      std::lock_guard lock(mutex_);
      if (quit_ && added_.empty()) return;
    }
  }
}

}  // namespace

std::shared_ptr<TEngine> TEngine::Make(TThreadPriority Priority) {
  return std::make_shared<PollingEngine>(Priority);
}

std::size_t TEngine::ReadShare() const noexcept {
  const int runs = std::max(FRuns.load(std::memory_order_relaxed), 1);
  return std::clamp(kReadBudget / static_cast<std::size_t>(runs), kLeastShare, kMostShare);
}

std::unique_ptr<char[]> TEngine::TakeBlock() noexcept {
  std::lock_guard lock(FBlocksMutex);
  if (FBlocks.empty()) return nullptr;
  std::unique_ptr<char[]> block = std::move(FBlocks.back());
  FBlocks.pop_back();
  return block;
}

void TEngine::GiveBlock(std::unique_ptr<char[]> Block) noexcept {
  if (!Block) return;
  std::lock_guard lock(FBlocksMutex);
  if (FBlocks.size() >= kKeptBlocks) return;
  try {
    FBlocks.push_back(std::move(Block));
  } catch (...) {
    // No room to keep it: it goes.
  }
}

std::shared_ptr<TEngine> TEngine::Get(TThreadPriority Priority) {
  static std::mutex mutex;
  static std::map<TThreadPriority, std::weak_ptr<TEngine>> engines;
  std::lock_guard lock(mutex);
  std::weak_ptr<TEngine>& known = engines[Priority];
  if (std::shared_ptr<TEngine> engine = known.lock()) return engine;
  std::shared_ptr<TEngine> engine = Make(Priority);
  known = engine;
  return engine;
}

}  // namespace spawnlink
