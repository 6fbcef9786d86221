// The Win32 window's tests share one main-thread wake window, as the program does.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "MainThreadWake_windows.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  spawnlink::demo::TMainThreadWake wake;
  return RUN_ALL_TESTS();
}
