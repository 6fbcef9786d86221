// TPaneLines: one pane line per appended line, decoded for display, inserted once per turn of the
// event loop, following the end unless the user scrolled up.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include "FormDriver.h"
#include "PaneLines.h"
#include "QtMainThreadWake.h"

namespace spawnlink::demo::testing {
namespace {

struct Pane {
  Pane() : lines(&edit) {
    edit.setReadOnly(true);
    edit.resize(300, 200);
    edit.show();
    (void)QTest::qWaitForWindowExposed(&edit);
  }
  QPlainTextEdit edit;
  TPaneLines lines;
};

TEST(PaneLines, AppendsOfOneTurnAreInsertedTogether) {
  Pane pane;
  int insertions = 0;
  QObject::connect(pane.edit.document(), &QTextDocument::contentsChange,
                   [&](int, int, int added) { insertions += added > 0 ? 1 : 0; });
  QStringList expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string line = "line " + std::to_string(i);
    pane.lines.Add(line);
    expected.push_back(QString::fromStdString(line));
  }
  EXPECT_TRUE(pane.lines.Lines().isEmpty());  // nothing inserted before the loop turns
  ASSERT_TRUE(WaitUntil([&] { return pane.lines.Lines().size() == 1000; }));
  EXPECT_EQ(insertions, 1);
  EXPECT_EQ(pane.lines.Lines(), expected);
}

TEST(PaneLines, AFloodIsInsertedOverSeveralTurnsWithDeliveriesHeldBackMeanwhile) {
  Pane pane;
  constexpr int kLines = 100000;
  for (int i = 0; i < kLines; ++i) pane.lines.Add("flood line " + std::to_string(i));
  EXPECT_TRUE(TQtMainThreadWake::DeliveriesHeld());
  QCoreApplication::processEvents();  // one turn inserts a share, not everything
  const qsizetype after_one_turn = pane.lines.Lines().size();
  EXPECT_GT(after_one_turn, 0);
  EXPECT_LT(after_one_turn, kLines);
  ASSERT_TRUE(WaitUntil([&] { return pane.lines.Waiting() == 0; }, 60000));
  EXPECT_FALSE(TQtMainThreadWake::DeliveriesHeld());
  const QStringList lines = pane.lines.Lines();
  ASSERT_EQ(lines.size(), kLines);
  EXPECT_EQ(lines.constFirst(), QStringLiteral("flood line 0"));
  EXPECT_EQ(lines.constLast(), QStringLiteral("flood line 99999"));
}

TEST(PaneLines, APaneGoneWhileBehindLetsDeliveriesGo) {
  {
    Pane pane;
    for (int i = 0; i < 70000; ++i) pane.lines.Add("x");
    EXPECT_TRUE(TQtMainThreadWake::DeliveriesHeld());
  }
  EXPECT_FALSE(TQtMainThreadWake::DeliveriesHeld());
}

TEST(PaneLines, EmptyLinesAreKeptEvenFirst) {
  Pane pane;
  pane.lines.Add("");
  ASSERT_TRUE(WaitUntil([&] { return pane.lines.Lines().size() == 1; }));
  pane.lines.Add("x");
  pane.lines.Add("");
  ASSERT_TRUE(WaitUntil([&] { return pane.lines.Lines().size() == 3; }));
  pane.lines.Add("");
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
      {"a\xff" "b", QStringLiteral("a\uFFFDb")},
      {"a\rb\nc", QStringLiteral("a b c")},
      {std::string("nul\0byte", 8), QStringLiteral("nul") + QChar(u'\0') + QStringLiteral("byte")},
  };
  Pane pane;
  for (const Case& c : cases) {
    EXPECT_EQ(pane.lines.DisplayText(c.bytes), c.shown) << c.bytes;
  }
  // A character cut at the end of a line shows as replacement characters and does not spill over
  // into the next line.
  const QString cut = pane.lines.DisplayText("cut \xe6\x97");
  ASSERT_TRUE(cut.startsWith(QStringLiteral("cut \uFFFD")));
  EXPECT_EQ(cut.count(QChar(0xFFFD)), cut.size() - 4);
  EXPECT_EQ(pane.lines.DisplayText("\xa5"), QStringLiteral("\uFFFD"));
}

TEST(PaneLines, ViewFollowsTheEndUnlessScrolledUp) {
  Pane pane;
  QScrollBar& bar = *pane.edit.verticalScrollBar();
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
  EXPECT_GT(bar.maximum(), end_before);
  EXPECT_EQ(bar.value(), bar.maximum());
}

}  // namespace
}  // namespace spawnlink::demo::testing
