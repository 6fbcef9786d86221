/*
 * Builds the fixture's child commands and wires the execute, error, terminate, exit and text
 * events of a RunRecorder's link to handlers that append one text entry each to events, so a test
 * can drive a run and compare what happened, in order. The constructor attaches the two sinks
 * first, and every handler first checks that it runs on the thread that built the recorder. Use
 * turns a program and its arguments into CommandLine and Option, RunUntil hands the waiting to
 * PumpUntil, and HasEvent searches the recorded entries.
 */
#include "RunRecorder.h"

#include <spawnlink/CommandLine.h>

#include "Pump.h"

namespace spawnlink::testing {

ChildCommand Child(const std::string& program, std::initializer_list<std::string> arguments) {
  ChildCommand command{program, {}};
  for (const std::string& argument : arguments) {
    // Arguments are each quoted and joined by single spaces; the program is kept as given, and no
    // arguments leave option empty.
    if (!command.option.empty()) command.option += ' ';
    command.option += QuoteArgument(argument);
  }
  return command;
}

bool StartHostWideHelpers() {
  RunRecorder run;
  run.Use("child-script", {});
  // The && chain means a failed start skips the wait, and a run that ends with a nonzero exit code
  // also counts as failure.
  return run.link.Execute() && run.RunUntilExit() && run.exit_code == 0;
}

RunRecorder::RunRecorder() {
  link.SetOutputLines(&out_sink, &err_sink);
  auto on_main = [this] {
    // main_ is taken when the recorder is built, so any handler called from another thread sets
    // the flag; nothing resets it.
    if (std::this_thread::get_id() != main_) off_main_thread = true;
  };
  link.SetOnExecute([this, on_main](TSpawnlink&) {
    on_main();
    events.push_back("execute");
  });
  link.SetOnError([this, on_main](TSpawnlink&, TProcessError code) {
    on_main();
    events.push_back("error:" + std::to_string(code));
  });
  link.SetOnTerminate([this, on_main](TSpawnlink&) {
    on_main();
    events.push_back("terminate");
  });
  link.SetOnExit([this, on_main](TSpawnlink& director, std::int32_t code) {
    on_main();
    // Marks an exit reported while the link still counted itself running.
    if (director.IsRunning()) events.push_back("running-in-exit");
    events.push_back("exit:" + std::to_string(code));
    exit_code = code;
    ++exits;
  });
  link.SetOnGetStdOut([this, on_main](std::uint32_t pid, const String& text) {
    on_main();
    // The sink should get the line before the event does, so its last line should equal text; an
    // empty sink or a different last line means the event came first.
    if (out_sink.Count() == 0 || out_sink[out_sink.Count() - 1] != text) sink_after_event = true;
    text_pid = pid;
    events.push_back("out:" + text);
  });
  link.SetOnGetErrOut([this, on_main](std::uint32_t pid, const String& text) {
    on_main();
    if (err_sink.Count() == 0 || err_sink[err_sink.Count() - 1] != text) sink_after_event = true;
    text_pid = pid;
    events.push_back("err:" + text);
  });
}

void RunRecorder::Use(const std::string& program, std::initializer_list<std::string> arguments) {
  const ChildCommand command = Child(program, arguments);
  link.SetCommandLine(command.program);
  link.SetOption(command.option);
}

bool RunRecorder::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return PumpUntil(done, limit);
}

bool RunRecorder::HasEvent(const std::string& event) const {
  for (const std::string& e : events) {
    if (e == event) return true;
  }
  return false;
}

}  // namespace spawnlink::testing
