// Lines typed for the child, and the line-ending list.
#include <QTest>
#include <gtest/gtest.h>

#include "FormDriver.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

// stdio.exe greets once on each stream, then echoes every input line on standard output.
void StartEchoChild(FormDriver& driver) {
  driver.Start(QStringLiteral("stdio.exe"));
  ASSERT_TRUE(driver.WaitMemo1Count(3));
}

void StopEchoChild(FormDriver& driver) {
  driver.form().Edit2->setText(QStringLiteral("exit 0"));
  driver.PressEnterInEdit2();
  ASSERT_TRUE(driver.WaitRunEnded());
}

TEST(FormInput, EnterSendsAndEmptiesSendButtonSendsAndKeeps) {
  FormDriver driver;
  StartEchoChild(driver);
  TForm1& form = driver.form();

  form.Edit2->setFocus();
  QTest::keyClicks(form.Edit2, QStringLiteral("by enter"));
  EXPECT_EQ(form.Edit2->text(), QStringLiteral("by enter"));  // other keys pass unchanged
  driver.PressEnterInEdit2();
  EXPECT_TRUE(form.Edit2->text().isEmpty());
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText("by enter")));

  form.Edit2->setText(QStringLiteral("by button"));
  driver.Click(form.Button3);
  EXPECT_EQ(form.Edit2->text(), QStringLiteral("by button"));
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText("by button")));

  // Japanese text goes to the child in the locale's code page and comes back unchanged.
  form.Edit2->setText(QStringLiteral("こんにちは"));
  driver.PressEnterInEdit2();
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText("こんにちは")));

  StopEchoChild(driver);
  const QStringList memo1 = driver.Memo1();
  const QStringList sent = memo1.mid(3, 6);
  EXPECT_EQ(sent,
            QStringList({"by enter", driver.GetText("by enter"), "by button",
                         driver.GetText("by button"), "こんにちは", driver.GetText("こんにちは")}));
}

TEST(FormInput, WhileIdleNothingIsSentAndEnterStillEmptiesTheField) {
  FormDriver driver;
  TForm1& form = driver.form();
  form.Edit2->setText(QStringLiteral("typed while idle"));
  driver.PressEnterInEdit2();
  EXPECT_TRUE(form.Edit2->text().isEmpty());
  form.Edit2->setText(QStringLiteral("sent while idle"));
  driver.Click(form.Button3);
  EXPECT_EQ(form.Edit2->text(), QStringLiteral("sent while idle"));
  QTest::qWait(50);
  EXPECT_TRUE(driver.Memo1().isEmpty());

  // Nothing was kept for a later run either.
  StartEchoChild(driver);
  StopEchoChild(driver);
  for (const QString& line : driver.Memo1()) {
    EXPECT_FALSE(line.contains(QStringLiteral("idle"))) << line.toStdString();
  }
}

TEST(FormInput, EachListItemSetsTheSeparatorItNames) {
  FormDriver driver;
  TForm1& form = driver.form();
  const TLFChar by_position[] = {TLFChar::CRLF,      TLFChar::LF,   TLFChar::CR,
                                 TLFChar::LFCR,      TLFChar::LFLF, TLFChar::CRLFOrLF,
                                 TLFChar::AnyLineEnd};
  const char* names[] = {"CRLF", "LF", "CR", "LFCR", "LFLF", "CRLFOrLF", "AnyLineEnd"};
  ASSERT_EQ(form.ComboBox1->count(), 7);
  // The list starts on the system's separator, the one in force.
#ifdef _WIN32
  const int start = 0;
#else
  const int start = 5;
#endif
  EXPECT_EQ(form.ComboBox1->currentIndex(), start);
  EXPECT_EQ(form.ComboBox1->currentText(), QString::fromLatin1(names[start]));
  EXPECT_EQ(form.Spawnlink1->GetLineFeedChar(), by_position[start]);

  form.ComboBox1->setFocus();
  // Up to the first item, down through the list: the keyboard selects as a user does.
  for (int index = start - 1; index >= 0; --index) {
    QTest::keyClick(form.ComboBox1, Qt::Key_Up);
    ASSERT_EQ(form.ComboBox1->currentIndex(), index);
    EXPECT_EQ(form.Spawnlink1->GetLineFeedChar(), by_position[index]) << names[index];
  }
  for (int index = 1; index <= 6; ++index) {
    QTest::keyClick(form.ComboBox1, Qt::Key_Down);
    ASSERT_EQ(form.ComboBox1->currentIndex(), index);
    EXPECT_EQ(form.ComboBox1->currentText(), QString::fromLatin1(names[index]));
    EXPECT_EQ(form.Spawnlink1->GetLineFeedChar(), by_position[index]) << names[index];
  }
  EXPECT_EQ(LineFeedOfItem(QString()), TLFChar::CRLF);
  EXPECT_EQ(LineFeedOfItem(QStringLiteral("crlf")), TLFChar::CRLF);
}

TEST(FormInput, TheChosenSeparatorCutsTheOutput) {
  struct Case {
    int index;
    QStringList lines;  // what Memo1 shows bare, CR and LF inside a line shown as blanks
  };
  // The child writes a LF b CR LF c LF CR d (and no end of line).
  const QString output = QStringLiteral(R"('out:a\nb\r\nc\n\rd')");
  const Case cases[] = {
      {0, {"a b", "c  d"}},         // CRLF
      {1, {"a", "b ", "c", " d"}},  // LF
      {3, {"a b  c", "d"}},         // LFCR
  };
  FormDriver driver;
  TForm1& form = driver.form();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    form.ComboBox1->setCurrentIndex(c.index);
    form.Logic().ComboBox1Select(c.index);
    const qsizetype before = driver.Memo1().size();
    driver.Start(QStringLiteral("child-script"), output);
    ASSERT_TRUE(driver.WaitRunEnded());
    QStringList bare;
    const QStringList shown = driver.Memo1().mid(before);
    for (qsizetype i = 1; i + 1 < shown.size(); i += 2) bare.push_back(shown[i]);
    EXPECT_EQ(bare, c.lines) << shown.join(u'|').toStdString();
  }
}

TEST(FormInput, TheListIsDisabledDuringARun) {
  FormDriver driver;
  TForm1& form = driver.form();
  StartEchoChild(driver);
  EXPECT_FALSE(form.ComboBox1->isEnabled());
  form.ComboBox1->setFocus();
  const int before = form.ComboBox1->currentIndex();
  const TLFChar separator = form.Spawnlink1->GetLineFeedChar();
  QTest::keyClick(form.ComboBox1, Qt::Key_Down);
  EXPECT_EQ(form.ComboBox1->currentIndex(), before);
  EXPECT_EQ(form.Spawnlink1->GetLineFeedChar(), separator);
  StopEchoChild(driver);
  EXPECT_TRUE(form.ComboBox1->isEnabled());
}

}  // namespace
}  // namespace spawnlink::testing
