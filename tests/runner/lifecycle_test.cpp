// The component's own life: destruction during a run and inside its own events, ownership,
// calls made from inside its events.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef __linux__
#include <signal.h>
#endif

#include "ProcessThread.h"
#include "Pump.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::PumpUntil;
using testing::RunRecorder;

using Events = std::vector<std::string>;

#ifdef __linux__
// Signal 0 sends nothing. The call succeeds while the pid exists, and an unreaped zombie still
// exists, so false also shows that the child was reaped.
bool ProcessExists(std::uint32_t pid) {
  return kill(static_cast<pid_t>(pid), 0) == 0;
}
#endif

// Where a handler destroys the component, and what it destroys.
enum class Where { StdOut, ErrOut, Terminate, Exit, ExecuteDuringARun, Nowhere };
// Component destroys the link itself; Owner destroys the TComponent that owns the link, which
// takes the link with it.
enum class What { Component, Owner };

struct DestroyCase {
  Where where;
  What what;
  const char* name;
};

class DestroyInsideAnEvent : public ::testing::TestWithParam<DestroyCase> {};

TEST_P(DestroyInsideAnEvent, ReturnsKillsTheChildAndFiresNothingMore) {
  const DestroyCase c = GetParam();
  // With Owner the link is parented to owner and own_link holds null; otherwise own_link alone
  // owns it and owner is never its parent.
  auto owner = std::make_unique<TComponent>(nullptr);
  TSpawnlink* link = new TSpawnlink(c.what == What::Owner ? owner.get() : nullptr);
  std::unique_ptr<TSpawnlink> own_link(c.what == What::Owner ? nullptr : link);
  const auto destroy = [&] {
    if (c.what == What::Owner) {
      owner.reset();
    } else {
      own_link.reset();
    }
  };
  // The child writes to both streams and then waits, unless it is to end by itself.
  const auto command =
      c.where == Where::Exit
          ? testing::Child("child-script", {"out:o\\r\\n", "exit:4"})
          : testing::Child("child-script", {"out:o\\r\\nmore\\r\\n", "err:e\\r\\n", "hang"});
  link->SetCommandLine(command.program);
  link->SetOption(command.option);
  Events events;
  bool destroyed = false;
  // Every handler reports through here. Any event after destruction fails the test, and the chosen
  // event destroys the link from inside its own handler.
  const auto event = [&](const std::string& name, Where here) {
    EXPECT_FALSE(destroyed) << "event after destruction: " << name;
    events.push_back(name);
    if (here == c.where) {
      destroyed = true;
      destroy();
    }
  };
  link->SetOnGetStdOut(
      [&](std::uint32_t, const String& line) { event("out:" + line, Where::StdOut); });
  link->SetOnGetErrOut(
      [&](std::uint32_t, const String& line) { event("err:" + line, Where::ErrOut); });
  link->SetOnTerminate([&](TSpawnlink&) { event("terminate", Where::Terminate); });
  link->SetOnExit([&](TSpawnlink&, std::int32_t) { event("exit", Where::Exit); });
  link->SetOnExecute([&](TSpawnlink& director) {
    // Only the Execute made during the run destroys.
    event("execute", director.IsRunning() ? Where::ExecuteDuringARun : Where::Nowhere);
  });
  // Each run adds one worker thread; the count is compared again below to see that worker end.
  const std::size_t workers_before = TProcessThread::Count();
  ASSERT_TRUE(link->Execute());
  // The pid is read now because the link may already be destroyed when the process is checked.
  const std::uint32_t pid = link->dwProcessID();
  ASSERT_EQ(TProcessThread::Count(), workers_before + 1);
  // The StdOut, ErrOut and Exit cases destroy inside the pump. For Terminate and
  // ExecuteDuringARun, reaching "err:e" means the child is up and the host call below is still
  // needed.
  ASSERT_TRUE(PumpUntil([&] {
    return destroyed || std::find(events.begin(), events.end(), "err:e") != events.end();
  }));
  if (!destroyed) {
    // Terminate raises OnTerminate, whose handler destroys the link.
    if (c.where == Where::Terminate) link->Terminate();
    if (c.where == Where::ExecuteDuringARun) {
      // A second Execute during a run fails, but its OnExecute sees IsRunning true and destroys
      // the link.
      EXPECT_FALSE(link->Execute());
    }
  }
  ASSERT_TRUE(destroyed);
  // The number of events at destruction; it must not grow while the worker winds down.
  const std::size_t seen = events.size();
  // The worker ends on its own, with the child; nothing reaches the handlers meanwhile.
  ASSERT_TRUE(PumpUntil([&] { return TProcessThread::Count() == workers_before; }));
#ifdef __linux__
  EXPECT_FALSE(ProcessExists(pid));  // reaped with the worker
#else
  (void)pid;
#endif
  EXPECT_EQ(events.size(), seen);
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, DestroyInsideAnEvent,
    ::testing::Values(DestroyCase{Where::StdOut, What::Component, "StdOut"},
                      DestroyCase{Where::ErrOut, What::Component, "ErrOut"},
                      DestroyCase{Where::Terminate, What::Component, "Terminate"},
                      DestroyCase{Where::Exit, What::Component, "Exit"},
                      DestroyCase{Where::ExecuteDuringARun, What::Component, "Execute"},
                      DestroyCase{Where::StdOut, What::Owner, "StdOutOwner"},
                      DestroyCase{Where::Exit, What::Owner, "ExitOwner"}),
    [](const ::testing::TestParamInfo<DestroyCase>& info) { return std::string(info.param.name); });

TEST(Lifecycle, DestroyingInsideOnErrorOfAFailedStartReturns) {
  auto link = std::make_unique<TSpawnlink>(nullptr);
  link->SetCommandLine("no-such-program-anywhere");
  int errors = 0;
  link->SetOnError([&](TSpawnlink&, TProcessError) {
    ++errors;
    link.reset();
  });
  // The TSpawnlink is gone when Execute returns; the call must not touch it any more.
  TSpawnlink* raw = link.get();
  // Execute is called through a raw pointer because OnError resets link while Execute is still
  // running.
  EXPECT_FALSE(raw->Execute());
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(link, nullptr);
}

TEST(Lifecycle, DestroyingWhileOnExitKeepsStartingRunsReturns) {
  // Each end starts the next run; the destructor's own end of the run starts nothing.
  auto link = std::make_unique<TSpawnlink>(nullptr);
  const auto command = testing::Child("child-script", {"out:ready\\r\\n", "hang"});
  link->SetCommandLine(command.program);
  link->SetOption(command.option);
  bool ready = false;
  int exits = 0;
  std::vector<bool> restarted;
  link->SetOnGetStdOut([&](std::uint32_t, const String&) { ready = true; });
  link->SetOnExit([&](TSpawnlink& director, std::int32_t) {
    ++exits;
    // The end of the first run restarts successfully. The second end, raised from the destructor,
    // gets false from Execute.
    restarted.push_back(director.Execute());
  });
  ASSERT_TRUE(link->Execute());
  ASSERT_TRUE(PumpUntil([&] { return ready; }));
  ready = false;
  // Ends the first run; its OnExit starts the second run.
  link->Terminate();
  ASSERT_TRUE(PumpUntil([&] { return ready; }));  // the second run's child is up
  const std::uint32_t pid = link->dwProcessID();
  // Destroying the link during the second run raises OnExit inside the destructor, and the second
  // child is killed.
  link.reset();
  EXPECT_EQ(exits, 2);
  EXPECT_EQ(restarted, (std::vector<bool>{true, false}));
#ifdef __linux__
  EXPECT_FALSE(ProcessExists(pid));
#else
  (void)pid;
#endif
}

TEST(Lifecycle, CallsFromInsideEventsDoNotRecurse) {
  RunRecorder run;
  run.Use("child-script", {"echo"});
  int executes = 0, terminates = 0;
  bool nested_execute = true;
  run.link.SetOnExecute([&](TSpawnlink& director) {
    ++executes;
    // A nested Execute fails and raises no second OnExecute, so executes stays at 1.
    nested_execute = director.Execute();
    // Waits for the child this Execute starts.
    EXPECT_TRUE(director.SendLine("hello"));
  });
  run.link.SetOnTerminate([&](TSpawnlink& director) {
    ++terminates;
    // Terminate called from inside OnTerminate does not raise OnTerminate again.
    director.Terminate();
  });
  ASSERT_TRUE(run.link.Execute());
  EXPECT_FALSE(nested_execute);
  EXPECT_EQ(executes, 1);
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:[hello\\r]"); }));
  run.link.Terminate();
  // The host's second Terminate also raises nothing more: terminates stays at 1.
  run.link.Terminate();
  EXPECT_EQ(terminates, 1);
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Lifecycle, ALineSentFromOnExecuteOfAFailedStartIsDropped) {
  RunRecorder run;
  run.link.SetCommandLine("no-such-program-anywhere");
  // Queued for a start that fails, so it must not reach any child.
  run.link.SetOnExecute([&](TSpawnlink& director) { director.SendLine("lost"); });
  EXPECT_FALSE(run.link.Execute());
  // The next run's child does not get it.
  run.link.SetOnExecute({});
  run.Use("child-script", {"echo"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.link.SendLine("mine"));
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:[mine\\r]"); }));
  // Only the next run's own line is echoed; the dropped line never arrives.
  EXPECT_FALSE(run.HasEvent("out:[lost\\r]"));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
}

TEST(Lifecycle, DestroyingDuringARunKillsTheChildAndFiresOnExitInside) {
  auto link = std::make_unique<TSpawnlink>(nullptr);
  const auto command = testing::Child("child-script", {"out:ready\\r\\n", "hang"});
  link->SetCommandLine(command.program);
  link->SetOption(command.option);
  bool ready = false, destroying = false, exit_inside = false;
  std::int32_t code = -1;
  TExitInfo exit;
  link->SetOnGetStdOut([&](std::uint32_t, const String& line) { ready |= line == "ready"; });
  // This handler runs inside link.reset(), and the exception it throws must not escape the
  // destructor.
  link->SetOnExit([&](TSpawnlink& sender, std::int32_t c) {
    exit_inside = destroying;
    code = c;
    exit = sender.LastExit();
    // Nowhere to go from inside the destructor: it must not end the program.
    throw std::runtime_error("from OnExit");
  });
  ASSERT_TRUE(link->Execute());
  ASSERT_TRUE(PumpUntil([&] { return ready; }));
  destroying = true;
  // Destroying the link mid-run raises OnExit synchronously, before reset returns.
  link.reset();
  EXPECT_TRUE(exit_inside);
  EXPECT_EQ(code, 0);
  // The destruction's own kill, not a signal from elsewhere.
  EXPECT_EQ(exit.Reason, TExitReason::erDestroyed);
  EXPECT_EQ(exit.Stop, TStopCause::scDestroyed);
}

TEST(Lifecycle, AnOwnerDestroysItsRunner) {
  auto owner = std::make_unique<TComponent>(nullptr);
  // The link is never deleted here; destroying owner must destroy it.
  auto* link = new TSpawnlink(owner.get());
  const auto command = testing::Child("child-script", {"out:ready\\r\\n", "hang"});
  link->SetCommandLine(command.program);
  link->SetOption(command.option);
  bool ready = false, exited = false;
  TExitReason reason = TExitReason::erNone;
  link->SetOnGetStdOut([&](std::uint32_t, const String&) { ready = true; });
  link->SetOnExit([&](TSpawnlink& sender, std::int32_t) {
    exited = true;
    reason = sender.LastExit().Reason;
  });
  ASSERT_TRUE(link->Execute());
  ASSERT_TRUE(PumpUntil([&] { return ready; }));
  // Destroying owner destroys the link mid-run, so OnExit fires with erDestroyed as its reason.
  owner.reset();
  EXPECT_TRUE(exited);
  EXPECT_EQ(reason, TExitReason::erDestroyed);
}

}  // namespace
}  // namespace spawnlink
