// "開く": the file dialog's set-up, and what a chosen file does to the window and the runner.
#include <QComboBox>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "FormDriver.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

TEST(OpenDialog, DialogSetUp) {
  TOpenDialog dialog;
  const std::unique_ptr<QFileDialog> shown = dialog.MakeDialog(nullptr);
  EXPECT_EQ(shown->defaultSuffix(), QString());
  // Both entries carry the pattern *. Which files the first entry shows is checked by listing a
  // folder in the next test.
  EXPECT_EQ(shown->nameFilters(), QStringList({QStringLiteral("アプリケーション (*)"),
                                               QStringLiteral("すべてのファイル (*)")}));
  EXPECT_EQ(shown->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(shown->acceptMode(), QFileDialog::AcceptOpen);
  // The non-native dialog has the Qt child widgets "listView" and "fileTypeCombo", which the tests
  // find by name.
  EXPECT_TRUE(shown->testOption(QFileDialog::DontUseNativeDialog));
  ASSERT_FALSE(shown->selectedFiles().isEmpty());
  // The dialog starts on the default FileName, stdio.exe, as a path.
  EXPECT_TRUE(shown->selectedFiles().constFirst().endsWith(QStringLiteral("/stdio.exe")));
}

// The names the dialog lists in its folder, once it has read them.
QStringList Listed(QFileDialog& dialog) {
  // Returns an empty list until the view and its model exist, so WaitUntil keeps polling. ".." is
  // skipped and the names are sorted, so comparisons ignore order.
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  if (view == nullptr || view->model() == nullptr) return {};
  QStringList names;
  QAbstractItemModel& model = *view->model();
  for (int row = 0; row < model.rowCount(view->rootIndex()); ++row) {
    const QString name = model.index(row, 0, view->rootIndex()).data().toString();
    if (name != QStringLiteral("..")) names.push_back(name);
  }
  names.sort();
  return names;
}

TEST(OpenDialog, ProgramsAndFoldersFirstEveryFileOnRequest) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The folder holds a copy of child-script named "program", an empty notes.txt and a subfolder
  // "sub".
  ASSERT_TRUE(QFile::copy(BinPath(QStringLiteral("child-script")), folder.filePath("program")));
  QFile notes(folder.filePath(QStringLiteral("notes.txt")));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.close();
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));

  TOpenDialog dialog;
  dialog.FileName = folder.filePath(QStringLiteral("program"));
  const std::unique_ptr<QFileDialog> shown = dialog.MakeDialog(nullptr);
  shown->show();
  const QStringList programs = {"program", "sub"};
  // Under the programs entry, only the program and the folder are listed; notes.txt is not.
  EXPECT_TRUE(WaitUntil([&] { return Listed(*shown) == programs; }))
      << Listed(*shown).join(u',').toStdString();
  // The user picks the other entry of the list of file types.
  auto* types = shown->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->currentText(), QStringLiteral("アプリケーション"));
  types->setFocus();
  // A Down key on the focused combo box picks the next file type, as a user's key press would.
  QTest::keyClick(types, Qt::Key_Down);
  EXPECT_EQ(types->currentText(), QStringLiteral("すべてのファイル"));
  const QStringList everything = {"notes.txt", "program", "sub"};
  EXPECT_TRUE(WaitUntil([&] { return Listed(*shown) == everything; }))
      << Listed(*shown).join(u',').toStdString();
}

TEST(OpenDialog, ChosenFileGoesIntoTheFieldAndTheRunner) {
  FormDriver driver;
  TForm1& form = driver.form();
  const QString program = BinPath(QStringLiteral("stdio.exe"));
  form.OpenDialog1.SetChooser([&](QFileDialog&) { return std::optional<QString>(program); });
  driver.Click(form.Button2);
  EXPECT_EQ(form.Edit1->text(), program);
  // ToBytes gives the narrow form that the runner's command line holds.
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
  // A cancel leaves the field and the runner at their start value, stdio.exe.
  EXPECT_EQ(form.Edit1->text(), QStringLiteral("stdio.exe"));
  EXPECT_EQ(form.Spawnlink1->CommandLine(), "stdio.exe");
}

TEST(OpenDialog, FileNameWithBlanksAndQuotesStillNamesThatProgram) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The folder name has blanks and double quotes, and the file name below has an apostrophe.
  const QString dir = folder.filePath(QStringLiteral("My \"child\" programs"));
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString program = dir + QStringLiteral("/it's a child");
  ASSERT_TRUE(QFile::copy(BinPath(QStringLiteral("child-script")), program));

  FormDriver driver;
  TForm1& form = driver.form();
  form.OpenDialog1.SetChooser([&](QFileDialog&) { return std::optional<QString>(program); });
  driver.Click(form.Button2);
  // Splitting the command line must give back exactly one word, the path itself, so the quoting
  // keeps the whole path together.
  const auto words = SplitCommandLine(form.Spawnlink1->CommandLine());
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(*words, std::vector<std::string>({ToBytes(program)}));
  // The field shows the runner's command line, quoted, and not the bare path.
  EXPECT_EQ(form.Edit1->text(), QString::fromLocal8Bit(form.Spawnlink1->CommandLine()));

  // The option makes the child print "found" on its output.
  form.Edit3->setText(QStringLiteral(R"('out:found\r\n')"));
  driver.Click(form.Button1);
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_EQ(driver.Memo1(),
            QStringList({"Execute", "found", driver.GetText("found"), "Exit[ExitCode:0]"}));
}

TEST(OpenDialog, PlainFileNamesStayUnquoted) {
  EXPECT_EQ(ProgramWord("/usr/bin/env"), "/usr/bin/env");
  EXPECT_EQ(ProgramWord("stdio.exe"), "stdio.exe");
  // A name with a blank and a backslash comes back from SplitCommandLine as a single word with its
  // backslash intact.
  const auto words = SplitCommandLine(ProgramWord("/a b/c\\d"));
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(*words, std::vector<std::string>({"/a b/c\\d"}));
}

}  // namespace
}  // namespace spawnlink::testing
