// The panes' bounded history and their context menu, on the Qt view: beyond its limit a pane
// drops its oldest rows, and what the user looks at and selected stays on its lines; "Clear"
// in the menu empties the pane it was opened on.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "FormDriver.h"
#include "MemoPane.h"
#include "PaneLines.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

struct Pane {
  explicit Pane(std::size_t limit) : lines(&view) {
    lines.SetHistoryLimit(limit);
    view.resize(300, 200);
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
  }
  // Appends rows "row FIRST" .. "row FIRST+COUNT-1" and waits for the pane to show them.
  void AddRows(int first, int count) {
    for (int i = first; i < first + count; ++i) lines.Add("row " + std::to_string(i));
    ASSERT_TRUE(WaitUntil([&] { return lines.Waiting() == 0; }));
  }
  QString TopText() const { return view.LineText(view.TopRow()); }
  TMemoPane view;
  TPaneLines lines;
};

TEST(PaneHistory, OldestRowsGoAndTheViewAndTheSelectionStayOnTheirLines) {
  Pane pane(100);
  pane.AddRows(0, 100);
  QScrollBar& bar = *pane.view.verticalScrollBar();
  bar.setValue(50);  // the user scrolls up
  const int row = pane.view.fontMetrics().lineSpacing();
  QTest::mouseClick(pane.view.viewport(), Qt::LeftButton, {}, QPoint(10, 2 + 5 * row + row / 2));
  ASSERT_EQ(pane.view.SelectedText(), QStringLiteral("row 55"));

  pane.AddRows(100, 30);
  EXPECT_EQ(pane.view.LineCount(), 100u);
  EXPECT_EQ(pane.view.LineText(0), QStringLiteral("row 30"));
  EXPECT_EQ(pane.TopText(), QStringLiteral("row 50"));
  EXPECT_EQ(pane.view.SelectedText(), QStringLiteral("row 55"));

  // Once the selected line has gone, nothing is selected; the view stays on the oldest row.
  pane.AddRows(130, 60);
  EXPECT_FALSE(pane.view.Selection().has_value());
  EXPECT_EQ(pane.TopText(), QStringLiteral("row 90"));
  pane.AddRows(190, 5000);
  EXPECT_EQ(pane.view.LineCount(), 100u);
  EXPECT_EQ(pane.view.LineText(0), QStringLiteral("row 5090"));
  EXPECT_EQ(pane.TopText(), QStringLiteral("row 5090"));

  // At the end, the view follows the end; a lower limit drops at once.
  bar.setValue(bar.maximum());
  pane.AddRows(5190, 10);
  EXPECT_EQ(pane.view.LineText(pane.view.LineCount() - 1), QStringLiteral("row 5199"));
  EXPECT_EQ(bar.value(), bar.maximum());
  pane.lines.SetHistoryLimit(10);
  EXPECT_EQ(pane.view.Lines().constFirst(), QStringLiteral("row 5190"));
  EXPECT_EQ(bar.value(), bar.maximum());
}

TEST(PaneHistory, ARunLongerThanTheHistoryLeavesItsLastRows) {
  FormDriver driver;
  TForm1& form = driver.form();
  form.Logic().SetHistoryLimit(500);
  driver.Start(QStringLiteral("child-script"), QStringLiteral("flood:2000:10"));
  ASSERT_TRUE(driver.WaitRunEnded());
  const QStringList shown = driver.Memo1();
  ASSERT_EQ(shown.size(), 500);
  EXPECT_EQ(shown.constLast(), QStringLiteral("Exit[ExitCode:0]"));
  EXPECT_EQ(shown[shown.size() - 2], driver.GetText(QString(10, u'x')));
}

// Opens the context menu of `pane` as a right click on its rows does, and gives it.
QMenu* OpenContextMenu(TMemoPane* pane) {
  QWidget* viewport = pane->viewport();
  const QPoint at(10, 10);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &event);
  QMenu* menu = nullptr;
  (void)WaitUntil([&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu != nullptr && menu->isVisible();
  });
  return menu;
}

QAction* ActionOf(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

TEST(PaneHistory, ClearInTheContextMenuEmptiesThatPane) {
  FormDriver driver;
  TForm1& form = driver.form();
  driver.Start(QStringLiteral("child-script"), QStringLiteral(R"('out:one\n' 'err:two\n')"));
  ASSERT_TRUE(driver.WaitRunEnded());
  ASSERT_TRUE(driver.WaitMemo2Count(2));

  QMenu* menu = OpenContextMenu(form.Memo1);
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (const QAction* action : menu->actions()) {
    if (!action->isSeparator()) texts.push_back(action->text());
  }
  EXPECT_EQ(texts, QStringList({"Copy", "Select All", "Clear"}));
  EXPECT_FALSE(ActionOf(*menu, QStringLiteral("Copy"))->isEnabled());  // nothing selected
  QAction* clear = ActionOf(*menu, QStringLiteral("Clear"));
  ASSERT_TRUE(clear->isEnabled());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(clear).center());
  ASSERT_TRUE(WaitUntil([&] { return driver.Memo1().isEmpty(); }));
  EXPECT_EQ(driver.Memo2().size(), 2);

  // The next run fills it again; an empty pane offers nothing to clear.
  menu = OpenContextMenu(form.Memo1);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(ActionOf(*menu, QStringLiteral("Clear"))->isEnabled());
  EXPECT_FALSE(ActionOf(*menu, QStringLiteral("Select All"))->isEnabled());
  menu->close();
  driver.Start(QStringLiteral("child-script"), QStringLiteral(R"('out:three\n')"));
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_EQ(driver.Memo1(),
            QStringList({"Execute", "three", driver.GetText("three"), "Exit[ExitCode:0]"}));
}

}  // namespace
}  // namespace spawnlink::testing
