// "開く": the file dialog's set-up, and what a chosen file does to the window and the runner.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "FormDriver.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

TEST(OpenDialog, DialogSetUp) {
  TOpenDialog dialog;
  const std::unique_ptr<QFileDialog> shown = dialog.MakeDialog(nullptr);
  EXPECT_EQ(shown->defaultSuffix(), QStringLiteral("exe"));
  EXPECT_EQ(shown->nameFilters(), QStringList({QStringLiteral("アプリケーション (*.exe *.com)"),
                                               QStringLiteral("すべてのファイル (*)")}));
  EXPECT_EQ(shown->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(shown->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_TRUE(shown->testOption(QFileDialog::DontUseNativeDialog));
  ASSERT_FALSE(shown->selectedFiles().isEmpty());
  EXPECT_TRUE(shown->selectedFiles().constFirst().endsWith(QStringLiteral("/stdio.exe")));
}

TEST(OpenDialog, ChosenFileGoesIntoTheFieldAndTheRunner) {
  FormDriver driver;
  TForm1& form = driver.form();
  const QString program = BinPath(QStringLiteral("stdio.exe"));
  form.OpenDialog1.SetChooser([&](QFileDialog&) { return std::optional<QString>(program); });
  driver.Click(form.Button2);
  EXPECT_EQ(form.Edit1->text(), program);
  EXPECT_EQ(form.Spawnlink1->CommandLine(), ToBytes(program));
  EXPECT_EQ(form.OpenDialog1.FileName, program);
  driver.Click(form.Button1);
  ASSERT_TRUE(driver.WaitMemo1Count(3));
  driver.Click(form.Button1);
  ASSERT_TRUE(driver.WaitRunEnded());
}

TEST(OpenDialog, CancelChangesNothing) {
  FormDriver driver;
  TForm1& form = driver.form();
  form.OpenDialog1.SetChooser([](QFileDialog&) { return std::optional<QString>(); });
  driver.Click(form.Button2);
  EXPECT_EQ(form.Edit1->text(), QStringLiteral("stdio.exe"));
  EXPECT_EQ(form.Spawnlink1->CommandLine(), "stdio.exe");
}

TEST(OpenDialog, FileNameWithBlanksAndQuotesStillNamesThatProgram) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString dir = folder.filePath(QStringLiteral("My \"child\" programs"));
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString program = dir + QStringLiteral("/it's a child");
  ASSERT_TRUE(QFile::copy(BinPath(QStringLiteral("child-script")), program));

  FormDriver driver;
  TForm1& form = driver.form();
  form.OpenDialog1.SetChooser([&](QFileDialog&) { return std::optional<QString>(program); });
  driver.Click(form.Button2);
  const auto words = SplitCommandLine(form.Spawnlink1->CommandLine());
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(*words, std::vector<std::string>({ToBytes(program)}));
  EXPECT_EQ(form.Edit1->text(), QString::fromLocal8Bit(form.Spawnlink1->CommandLine()));

  form.Edit3->setText(QStringLiteral(R"('out:found\r\n')"));
  driver.Click(form.Button1);
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_EQ(driver.Memo1(),
            QStringList({"Execute", "found", driver.GetText("found"), "Exit[ExitCode:0]"}));
}

TEST(OpenDialog, PlainFileNamesStayUnquoted) {
  EXPECT_EQ(ProgramWord("/usr/bin/env"), "/usr/bin/env");
  EXPECT_EQ(ProgramWord("stdio.exe"), "stdio.exe");
  const auto words = SplitCommandLine(ProgramWord("/a b/c\\d"));
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(*words, std::vector<std::string>({"/a b/c\\d"}));
}

}  // namespace
}  // namespace spawnlink::testing
