// spawnlink-demo: the program's main block. It sets up the application object, lets the workers'
// synchronized calls run on the GUI thread, creates the main window (which attaches its panes to
// its runner) and runs the event loop until the window closes. The window then goes first, ending
// a child that still runs, before the wake hook and the application object.
#include <QApplication>

#include "ApplicationInfo.h"
#include "QtMainThreadWake.h"
#include "SpawnlinkDemoMain.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  spawnlink::demo::SetApplicationInfo(application);
  spawnlink::demo::TQtMainThreadWake wake;
  spawnlink::demo::TForm1 Form1;
  Form1.Logic().SetHistoryLimit(spawnlink::demo::HistoryRowsFromEnvironment());
  Form1.show();
  return QApplication::exec();
}
