/*
 * Drives the demo logic without a window. Start fills the view fields and calls Button1Click, and
 * each wait pumps events through PumpUntil until its check on the memo lines or running state
 * holds.
 */
#include "LogicDriver.h"

#include <algorithm>

#include <spawnlink/CommandLine.h>
#include <spawnlink/EventText.h>

#include "Pump.h"

namespace spawnlink::testing {

// Joins the words, each passed through QuoteArgument, with single spaces and no leading space; an
// empty list gives an empty string.
String Arguments(const std::vector<String>& words) {
  String line;
  for (const String& word : words) {
    if (!line.empty()) line += ' ';
    line += QuoteArgument(word);
  }
  return line;
}

void LogicDriver::Start(const String& program, const std::vector<String>& arguments) {
  view.edit1 = program;
  view.edit3 = Arguments(arguments);
  logic.Button1Click();
}

bool LogicDriver::WaitMemo1Count(std::size_t count) {
  return PumpUntil([&] { return Memo1().size() >= count; });
}

bool LogicDriver::WaitMemo2Count(std::size_t count) {
  return PumpUntil([&] { return Memo2().size() >= count; });
}

bool LogicDriver::WaitMemo1Has(const String& line) {
  return PumpUntil([&] { return std::ranges::find(Memo1(), line) != Memo1().end(); });
}

bool LogicDriver::WaitRunEnded() {
  return PumpUntil([&] {
    return !logic.Spawnlink1->IsRunning() && !logic.ShowsRunningLook() && !Memo1().empty() &&
           Memo1().back().starts_with("Exit[");
  });
}

// Builds the GetText event line for the process id of the runner's last child.
String LogicDriver::GetText(const String& text) const {
  return GetTextLine(logic.Spawnlink1->dwProcessID(), text);
}

}  // namespace spawnlink::testing
