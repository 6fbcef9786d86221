// Handlers that throw: from the start's events the exception reaches the caller; from a run's
// events it fails the run, which says why.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;
using Events = std::vector<std::string>;

TEST(HandlerErrors, HandlerExceptionsOfStartEventsReachTheCaller) {
  RunRecorder run;
  run.link.SetOnExecute([](TSpawnlink&) { throw std::runtime_error("from OnExecute"); });
  EXPECT_THROW(run.link.Execute(), std::runtime_error);
  EXPECT_FALSE(run.link.IsRunning());
}

TEST(HandlerErrors, AHandlerThatThrowsFailsTheRunAndSaysWhy) {
  // Thrown by a sink, by a line event, and by a line event of the last lines after the end.
  struct Case {
    const char* name;
    std::initializer_list<std::string> script;
    bool in_sink;
  };
  const Case cases[] = {
      {"event", {"out:boom\\r\\n", "hang"}, false},
      {"sink", {"out:boom\\r\\n", "hang"}, true},
      {"last line", {"out:boom", "exit:5"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct ThrowingSink : TStringList {
      bool armed = false;
      void Add(const String& line) override {
        if (armed) throw std::runtime_error("boom");
        TStringList::Add(line);
      }
    } sink;
    RunRecorder run;
    run.Use("child-script", c.script);
    if (c.in_sink) {
      sink.armed = true;
      run.link.SetStdOutLines(&sink);
    } else {
      run.link.SetOnGetStdOut(
          [](std::uint32_t, const String&) { throw std::runtime_error("boom"); });
    }
    bool running_in_error = true;
    run.link.SetOnError([&](TSpawnlink& director, TProcessError code) {
      running_in_error = director.IsRunning();
      run.events.push_back("error:" + std::to_string(code));
    });
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    // Neither success nor a requested stop, and never the child's own code.
    EXPECT_EQ(run.events,
              (Events{"execute", "error:3", "exit:" + std::to_string(RunFailedExitCode)}));
    EXPECT_FALSE(running_in_error);
    EXPECT_FALSE(run.link.IsRunning());
    ASSERT_TRUE(run.link.FatalException());
    EXPECT_THROW(std::rethrow_exception(run.link.FatalException()), std::runtime_error);
    EXPECT_FALSE(run.link.LastError());  // a handler's exception carries no error code
    // A good run afterwards clears it.
    run.link.SetStdOutLines(nullptr);
    run.link.SetOnGetStdOut({});
    run.Use("child-script", {"exit:0"});
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntil([&] { return run.exits == 2; }));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(run.link.FatalException());
  }
}

}  // namespace
}  // namespace spawnlink
