// window-bench on Windows: how fast a flood of output shows in the Win32 window, and how well its
// message loop keeps answering meanwhile.
//
//   window-bench [LINES [LENGTH]]     (defaults: 1000000 lines of 80 bytes)
//
// Starts bench-writer (found beside this program) from a real, shown TForm1 with the LF line
// ending, as a user would by clicking "実行". Measures the time from the click until every line
// shows in Memo1 in both of its copies (bare and with its prefix), and, all the while, how late
// a 10 ms timer (WM_TIMER, armed again each time it fired) comes; then how long Select All and
// Copy of the full pane take. The pane keeps what the window keeps (SPAWNLINK_DEMO_HISTORY).
// Prints one summary line; exit status 0 when the pane ended up with exactly the expected lines.
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FloodReport.h"
#include "MainThreadWake_windows.h"
#include "SpawnlinkDemoMain_windows.h"

namespace {

using namespace spawnlink::demo::bench;

long PeakWorkingSetMiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return static_cast<long>(counters.PeakWorkingSetSize / (1024 * 1024));
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<TFloodSize> size = ParseFloodSize(argc, argv);
  if (!size) return 2;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  spawnlink::demo::TMainThreadWake wake;
  spawnlink::demo::TForm1 form;
  form.Show();

  // The panes keep what the window keeps (SPAWNLINK_DEMO_HISTORY or the default).
  form.Logic().SetHistoryLimit(spawnlink::demo::HistoryRowsFromEnvironment());
  const std::size_t history = form.Logic().HistoryLimit();
  const std::size_t expected_lines = ExpectedPaneLines(*size, history);
  const spawnlink::demo::TMemoPane& memo1 = form.Memo1;
  SendMessageW(form.ComboBox1, CB_SETCURSEL, 1, 0);  // "LF": bench-writer ends its lines with LF
  form.Logic().ComboBox1Select(1);
  SetWindowTextW(form.Edit1, L"bench-writer");
  SetWindowTextW(form.Edit3,
                 (std::to_wstring(size->Lines) + L" " + std::to_wstring(size->Length)).c_str());

  using Clock = std::chrono::steady_clock;
  const auto seconds_since = [](Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
  };
  const Clock::time_point start = Clock::now();
  form.Logic().Button1Click();
  Clock::time_point armed = Clock::now();
  const UINT_PTR timer = SetTimer(nullptr, 0, kTickMs, nullptr);
  std::vector<double> lateness_ms;
  double shown_seconds = -1;
  MSG message{};
  while (spawnlink::demo::TForm1::NextMessage(message)) {
    if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == timer) {
      const Clock::time_point now = Clock::now();
      lateness_ms.push_back(
          LatenessMs(std::chrono::duration<double, std::milli>(now - armed).count(), kTickMs));
      // Lines show in order: the exit line last.
      const bool all_shown = memo1.LineCount() >= expected_lines &&
                             memo1.LineText(memo1.LineCount() - 1) == L"Exit[ExitCode:0]";
      if (all_shown && shown_seconds < 0) shown_seconds = seconds_since(start);
      if ((all_shown && !form.Spawnlink1->IsRunning()) || seconds_since(start) > kGiveUpSeconds) {
        break;
      }
      // Armed again from now: each shot measures one wait of the loop.
      SetTimer(nullptr, timer, kTickMs, nullptr);
      armed = Clock::now();
      continue;
    }
    form.DispatchOne(message);
  }
  KillTimer(nullptr, timer);

  // Select All and Copy of the full pane, as a user would after the flood.
  const Clock::time_point copying = Clock::now();
  form.Memo1.SelectAll();
  form.Memo1.CopySelection();
  const double copy_ms = std::chrono::duration<double, std::milli>(Clock::now() - copying).count();

  TFloodResult result;
  result.Size = *size;
  result.Shown = memo1.LineCount();
  result.Exact =
      result.Shown == expected_lines && memo1.LineText(result.Shown - 1) == L"Exit[ExitCode:0]";
  result.ShownSeconds = shown_seconds;
  result.LatenessMs = std::move(lateness_ms);
  result.MemoryName = "peak_working_set_mib";
  result.MemoryMiB = PeakWorkingSetMiB();
  result.History = history;
  result.CopyMs = copy_ms;
  return ReportFlood(result, TFloodTargets{10, 100});
}
