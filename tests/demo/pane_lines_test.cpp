// The output panes: TPaneLines hands the lines appended in one turn of the event loop to its
// TMemoPane together; the pane shows one row per line, decoded for display, follows the end
// unless the user scrolled up, and copies selected lines.
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "FormDriver.h"
#include "LineStore.h"
#include "MemoPane.h"
#include "PaneLines.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

struct Pane {
  Pane() : lines(&view) {
    view.resize(300, 200);
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
  }
  TMemoPane view;
  TPaneLines lines;
};

TEST(PaneLines, AppendsOfOneTurnReachThePaneTogether) {
  Pane pane;
  QList<int> appends;
  QObject::connect(&pane.view, &TMemoPane::LinesAppended,
                   [&](int count) { appends.push_back(count); });
  QStringList expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string line = "line " + std::to_string(i);
    pane.lines.Add(line);
    expected.push_back(QString::fromStdString(line));
  }
  EXPECT_TRUE(pane.lines.Lines().isEmpty());  // nothing shown before the loop turns
  ASSERT_TRUE(WaitUntil([&] { return pane.lines.Lines().size() == 1000; }));
  EXPECT_EQ(appends, QList<int>({1000}));
  EXPECT_EQ(pane.lines.Lines(), expected);
  EXPECT_EQ(pane.lines.Waiting(), 0u);
}

TEST(PaneLines, StoreKeepsEveryLineWhateverItsLength) {
  TLineStore store;
  const std::string huge(3 << 20, 'h');  // longer than a block
  const std::string lines[] = {"", "a", huge, "b", std::string(1 << 20, 'x'), "c"};
  for (const std::string& line : lines) store.Append(line);
  for (int i = 0; i < 100000; ++i) store.Append("filler");
  ASSERT_EQ(store.Count(), 6u + 100000u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(store[i], lines[i]) << i;
  EXPECT_EQ(store[store.Count() - 1], "filler");
}

TEST(PaneLines, EmptyLinesAreKeptEvenFirst) {
  Pane pane;
  for (const char* line : {"", "x", "", ""}) {
    pane.lines.Add(line);
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(WaitUntil([&] { return pane.lines.Lines().size() == 4; }));
  EXPECT_EQ(pane.lines.Lines(), QStringList({"", "x", "", ""}));
}

TEST(PaneLines, DisplayTextDecodesAndKeepsOneLine) {
  struct Case {
    std::string bytes;
    QString shown;
  };
  const Case cases[] = {
      {"plain", QStringLiteral("plain")},
      {"\xe6\x97\xa5\xe6\x9c\xac", QStringLiteral("日本")},
      {"a\xff"
       "b",
       QStringLiteral("a\uFFFDb")},
      {"a\rb\nc", QStringLiteral("a b c")},
      {std::string("nul\0byte", 8), QStringLiteral("nul") + QChar(u'\0') + QStringLiteral("byte")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayText(c.bytes), c.shown) << c.bytes;
  }
  // A character cut at the end of a line shows as replacement characters and does not spill over
  // into the next line.
  const QString cut = DisplayText("cut \xe6\x97");
  ASSERT_TRUE(cut.startsWith(QStringLiteral("cut \uFFFD")));
  EXPECT_EQ(cut.count(QChar(0xFFFD)), cut.size() - 4);
  EXPECT_EQ(DisplayText("\xa5"), QStringLiteral("\uFFFD"));
}

TEST(PaneLines, ViewFollowsTheEndUnlessScrolledUp) {
  Pane pane;
  QScrollBar& bar = *pane.view.verticalScrollBar();
  auto add_lines = [&](int count) {
    const qsizetype before = pane.lines.Lines().size();
    for (int i = 0; i < count; ++i) pane.lines.Add("row " + std::to_string(i));
    ASSERT_TRUE(WaitUntil([&] { return pane.lines.Lines().size() == before + count; }));
  };
  add_lines(200);
  ASSERT_GT(bar.maximum(), 0);
  EXPECT_EQ(bar.value(), bar.maximum());

  bar.setValue(10);  // the user scrolls up
  add_lines(200);
  EXPECT_EQ(bar.value(), 10);

  bar.setValue(bar.maximum());  // and back to the end
  const int end_before = bar.maximum();
  add_lines(200);
  EXPECT_EQ(bar.maximum(), end_before + 200);
  EXPECT_EQ(bar.value(), bar.maximum());
}

TEST(PaneLines, SelectedLinesAreCopied) {
  Pane pane;
  for (const char* line : {"first", "second", "日本語の行", "fourth"}) pane.lines.Add(line);
  ASSERT_TRUE(WaitUntil([&] { return pane.lines.Lines().size() == 4; }));
  pane.view.setFocus();
  QClipboard& clipboard = *QGuiApplication::clipboard();

  QTest::keyClick(&pane.view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&pane.view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard.text(), QStringLiteral("first\nsecond\n日本語の行\nfourth"));

  // Click on the second row, shift-click on the third.
  const int row = pane.view.fontMetrics().lineSpacing();
  QWidget* viewport = pane.view.viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, 2 + row + row / 2));
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 2 + 2 * row + row / 2));
  const auto selection = pane.view.Selection();
  ASSERT_TRUE(selection.has_value());
  EXPECT_EQ(*selection, std::make_pair(std::size_t{1}, std::size_t{2}));
  QTest::keyClick(&pane.view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard.text(), QStringLiteral("second\n日本語の行"));
}

}  // namespace
}  // namespace spawnlink::testing
