// spawnlink-demo on Windows: the program's main block. It lets the workers' synchronized calls
// run on the window's thread, creates the main window (which attaches its panes to its runner),
// shows it and runs the message loop until the window closes. Closing the window ends a child
// that still runs before the window's controls go.
#include <windows.h>
#include <commctrl.h>

#include "MainThreadWake_windows.h"
#include "SpawnlinkDemoMain_windows.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  spawnlink::demo::TMainThreadWake wake;
  spawnlink::demo::TForm1 Form1(/*QuitOnClose=*/true);
  Form1.Logic().SetHistoryLimit(spawnlink::demo::HistoryRowsFromEnvironment());
  Form1.Show();
  return Form1.RunMessageLoop();
}
