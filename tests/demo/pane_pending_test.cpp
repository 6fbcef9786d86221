// The unfinished text of a pane's stream (a prompt): drawn below the last line, apart from the
// lines, replaced as it changes, and gone with the stream's next line and the end of the run; the
// pane's lines, selection and copying never include it.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "FormDriver.h"
#include "MemoPane.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

// The pane's rows as drawn: row `row` spans its line height below the top margin (2 pixels).
class Drawn {
 public:
  explicit Drawn(TMemoPane& pane)
      : image_(pane.viewport()->grab().toImage()),
        base_(pane.palette().color(QPalette::Base).rgb()),
        height_(pane.fontMetrics().lineSpacing()) {}

  // The darkest grey level of the pixels of a row that are not the background; 256: none.
  int Darkest(int row) const {
    int darkest = 256;
    for (int y = 2 + row * height_; y < 2 + (row + 1) * height_ && y < image_.height(); ++y) {
      for (int x = 0; x < image_.width(); ++x) {
        const QRgb pixel = image_.pixel(x, y);
        if (pixel != base_) darkest = std::min(darkest, qGray(pixel));
      }
    }
    return darkest;
  }
  bool Inked(int row) const { return Darkest(row) < 256; }

 private:
  QImage image_;
  QRgb base_;
  int height_;
};

struct ShownPane {
  ShownPane() {
    view.resize(300, 200);
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
  }
  TMemoPane view;
};

TEST(PanePending, DrawnBelowTheLastLineInGreyNeverALineAndGoneWhenCleared) {
  ShownPane pane;
  TMemoPane& view = pane.view;
  ASSERT_LT(qGray(view.palette().color(QPalette::Text).rgb()), qGray(view.PendingColor().rgb()));
  view.AddLine("first line");
  view.ShowAddedLines();
  view.ShowPending("Python 3\n>>> ");
  EXPECT_EQ(view.PendingRows(), QStringList({"Python 3", ">>> "}));
  EXPECT_EQ(view.Lines(), QStringList({"first line"}));
  EXPECT_EQ(view.LineCount(), 1u);
  {
    const Drawn drawn(view);
    ASSERT_TRUE(drawn.Inked(0));
    EXPECT_TRUE(drawn.Inked(1));
    EXPECT_TRUE(drawn.Inked(2));
    EXPECT_FALSE(drawn.Inked(3));
    // The line in the text's colour, the pending rows lighter.
    EXPECT_LT(drawn.Darkest(0), drawn.Darkest(1));
    EXPECT_LT(drawn.Darkest(0), drawn.Darkest(2));
  }
  // Selecting and copying take the lines only.
  view.SelectAll();
  EXPECT_EQ(view.Selection(), std::make_optional(std::make_pair<std::size_t, std::size_t>(0, 0)));
  view.CopySelection();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first line"));

  // Replaced as it changes.
  view.ShowPending(">>> pri");
  EXPECT_EQ(view.PendingRows(), QStringList({">>> pri"}));
  {
    const Drawn drawn(view);
    EXPECT_TRUE(drawn.Inked(1));
    EXPECT_FALSE(drawn.Inked(2));
  }
  view.ClearPending();
  EXPECT_TRUE(view.PendingRows().isEmpty());
  const Drawn drawn(view);
  EXPECT_TRUE(drawn.Inked(0));
  EXPECT_FALSE(drawn.Inked(1));
}

TEST(PanePending, AtTheEndTheViewFollowsItsRowsAndGivesThemBack) {
  ShownPane pane;
  TMemoPane& view = pane.view;
  for (int i = 0; i < 40; ++i) view.AddLine("line " + std::to_string(i));
  view.ShowAddedLines();
  QScrollBar& bar = *view.verticalScrollBar();
  const int lines_end = bar.maximum();
  ASSERT_GT(lines_end, 0);
  ASSERT_EQ(bar.value(), lines_end);
  view.ShowPending("one\ntwo\n>>> ");
  EXPECT_EQ(bar.maximum(), lines_end + 3);
  EXPECT_EQ(bar.value(), bar.maximum());
  view.ClearPending();
  EXPECT_EQ(bar.maximum(), lines_end);
  EXPECT_EQ(bar.value(), lines_end);
}

TEST(PanePending, TheWindowShowsAPromptUntilItsLineAndTheRunEnds) {
  FormDriver driver;
  TForm1& form = driver.form();
  driver.Start(QStringLiteral("child-script"),
               QStringLiteral(R"('out:>>> ' 'err:Password: ' read 'out:done\r\n' hang)"));
  ASSERT_TRUE(WaitUntil([&] {
    return form.Memo1->PendingRows() == QStringList({">>> "}) &&
           form.Memo2->PendingRows() == QStringList({"Password: "});
  }));
  EXPECT_EQ(driver.Memo1(), QStringList({"Execute"}));
  EXPECT_TRUE(driver.Memo2().isEmpty());

  // The prompt's line ends: the pane has it as a line, and the pending text goes.
  form.Edit2->setText(QStringLiteral("answer"));
  driver.PressEnterInEdit2();
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText(">>> done")));
  EXPECT_TRUE(form.Memo1->PendingRows().isEmpty());
  EXPECT_EQ(form.Memo2->PendingRows(), QStringList({"Password: "}));

  driver.Click(form.Button1);  // "中断"
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_TRUE(form.Memo1->PendingRows().isEmpty());
  EXPECT_TRUE(form.Memo2->PendingRows().isEmpty());
  QTest::qWait(300);
  EXPECT_TRUE(form.Memo2->PendingRows().isEmpty());
}

}  // namespace
}  // namespace spawnlink::testing
