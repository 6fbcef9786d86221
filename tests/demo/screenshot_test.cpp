// A picture of the window after a run of stdio.exe, saved into the build folder; the README shows
// a copy of it.
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include "FormDriver.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

TEST(Screenshot, WindowAfterARunOfTheDefaultChild) {
  FormDriver driver;
  TForm1& form = driver.form();
  driver.Click(form.Button1);  // stdio.exe, as right after start
  ASSERT_TRUE(driver.WaitMemo1Count(3));
  for (const char* line : {"こんにちは、世界", "err エラー出力の例", "exit 3"}) {
    form.Edit2->setText(QString::fromUtf8(line));
    driver.PressEnterInEdit2();
  }
  ASSERT_TRUE(driver.WaitRunEnded());
  ASSERT_TRUE(driver.WaitMemo2Count(4));
  EXPECT_EQ(driver.Memo1().constLast(), QStringLiteral("Exit[ExitCode:3]"));
  EXPECT_TRUE(driver.Memo2().contains(driver.GetText("エラー出力の例")));
  form.Edit2->setText(QStringLiteral("次の行"));

  const QPixmap picture = form.grab();
  ASSERT_EQ(picture.size(), QSize(688, 453));
  ASSERT_TRUE(picture.save(QStringLiteral(SPAWNLINK_SCREENSHOT_PATH), "PNG"));
  const QImage saved(QStringLiteral(SPAWNLINK_SCREENSHOT_PATH));
  EXPECT_EQ(saved.size(), QSize(688, 453));
}

}  // namespace
}  // namespace spawnlink::testing
