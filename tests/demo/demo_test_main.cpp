// The window's tests share one application object and one main-thread wake hook, as the
// program does.
#include <QApplication>
#include <gtest/gtest.h>

#include "QtMainThreadWake.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // Tests close windows one after another; the application object stays for the next test.
  QApplication::setQuitOnLastWindowClosed(false);
  spawnlink::demo::TQtMainThreadWake wake;
  return RUN_ALL_TESTS();
}
