// The window as built from its form: controls, places, captions, tab order, font, the runner's
// settings and the program's version record.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "ApplicationInfo.h"
#include "FormDriver.h"
#include "FormFont.h"
#include "FormGeometry.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

// The rectangle of the form's control `name` (FormGeometry.h).
QRect RectOf(std::string_view name) {
  // FormControl looks up the recorded rectangle by name; its left, top, width and height are used
  // as they stand.
  const TControlRect& control = FormControl(name);
  return QRect(control.Left, control.Top, control.Width, control.Height);
}

TEST(FormLayout, WindowPlaceSizeAndCaption) {
  FormDriver driver;
  TForm1& form = driver.form();
  EXPECT_EQ(form.objectName(), QStringLiteral("Form1"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Form1"));
  // Position and size are compared with the recorded form place and client size, not with the
  // frame.
  EXPECT_EQ(form.pos(), QPoint(kFormLeft, kFormTop));
  EXPECT_EQ(form.size(), QSize(kFormClientWidth, kFormClientHeight));
}

TEST(FormLayout, PanelOnTopErrorBoxAtTheBottomOutputBoxTakesTheRest) {
  FormDriver driver;
  TForm1& form = driver.form();
  EXPECT_EQ(form.Panel1->geometry(), RectOf("Panel1"));
  EXPECT_EQ(form.GroupBox1->geometry(), RectOf("GroupBox1"));
  EXPECT_EQ(form.GroupBox2->geometry(), RectOf("GroupBox2"));

  // At 800x600 the panel keeps its 65-pixel height and the error box keeps 181 pixels at the
  // bottom (419 + 181 = 600). The output box takes the 354 rows between them (65 + 354 = 419).
  form.resize(800, 600);
  // The resize reaches the layout through the event loop, so the test waits for the bottom box to
  // reach the new edge. QRect::bottom is top + height - 1, hence 599.
  ASSERT_TRUE(WaitUntil([&] { return form.GroupBox2->geometry().bottom() == 599; }));
  EXPECT_EQ(form.Panel1->geometry(), QRect(0, 0, 800, 65));
  EXPECT_EQ(form.GroupBox1->geometry(), QRect(0, 65, 800, 354));
  EXPECT_EQ(form.GroupBox2->geometry(), QRect(0, 419, 800, 181));
  // The panes fill their boxes.
  for (TMemoPane* memo : {form.Memo1, form.Memo2}) {
    const QRect box = memo->parentWidget()->contentsRect();
    // Slack of 4 pixels across and 20 down is left for each group box's frame and title.
    EXPECT_GE(memo->width(), box.width() - 4);
    EXPECT_GE(memo->height(), box.height() - 20);
  }
}

TEST(FormLayout, AtItsSmallestEveryControlIsInReach) {
  FormDriver driver;
  TForm1& form = driver.form();
  // 400x250 is asked for, and the form is expected to settle at its minimum client size instead;
  // the wait lets that resize land.
  form.resize(400, 250);
  ASSERT_TRUE(WaitUntil([&] {
    return form.size() == QSize(kFormMinClientWidth, kFormMinClientHeight);
  })) << form.width()
      << "x" << form.height();
  const QRect window = form.rect();
  for (QWidget* control :
       std::initializer_list<QWidget*>{form.Edit1, form.Edit2, form.Edit3, form.Button1,
                                       form.Button2, form.Button3, form.Button4, form.ComboBox1}) {
    // mapTo gives the top-left in form coordinates, so controls nested inside the panel are
    // checked against the whole window.
    const QRect place(control->mapTo(&form, QPoint(0, 0)), control->size());
    EXPECT_TRUE(window.contains(place)) << control->objectName().toStdString();
  }
  // Each pane keeps rows to show and to click.
  for (TMemoPane* memo : {form.Memo1, form.Memo2}) {
    const QRect place(memo->mapTo(&form, QPoint(0, 0)), memo->size());
    EXPECT_TRUE(window.contains(place))
        << memo->objectName().toStdString() << " at " << place.y() << "+" << place.height();
    // A viewport at least two line spacings high keeps each pane usable at the smallest size.
    EXPECT_GE(memo->viewport()->height(), 2 * memo->fontMetrics().lineSpacing());
  }
}

TEST(FormLayout, PanelControlsPlacesAndCaptions) {
  struct Place {
    QWidget* widget;
    QRect rect;
    const char* caption;  // nullptr: none
  };
  FormDriver driver;
  TForm1& form = driver.form();
  const Place places[] = {
      {form.Label1, RectOf("Label1"), "ファイル"}, {form.Label2, RectOf("Label2"), "コマンド"},
      {form.Edit1, RectOf("Edit1"), nullptr},      {form.Edit2, RectOf("Edit2"), nullptr},
      {form.Button1, RectOf("Button1"), "実行"},   {form.Button2, RectOf("Button2"), "開く"},
      {form.Button3, RectOf("Button3"), "送信"},   {form.Button4, RectOf("Button4"), "終了"},
      {form.Edit3, RectOf("Edit3"), nullptr},      {form.ComboBox1, RectOf("ComboBox1"), nullptr},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.widget->objectName().toStdString());
    EXPECT_EQ(p.widget->parentWidget(), form.Panel1);
    // Labels are checked by position only, because their size follows their caption's sizeHint.
    // Every other control must match its recorded rectangle exactly.
    if (qobject_cast<QLabel*>(p.widget) != nullptr) {
      // Labels keep their place and size themselves to their caption.
      EXPECT_EQ(p.widget->pos(), p.rect.topLeft());
      EXPECT_EQ(p.widget->size(), p.widget->sizeHint());
    } else {
      EXPECT_EQ(p.widget->geometry(), p.rect);
    }
    // Edits and the combo box have no caption to compare.
    if (p.caption == nullptr) continue;
    const QString caption = QString::fromUtf8(p.caption);
    if (auto* label = qobject_cast<QLabel*>(p.widget)) {
      EXPECT_EQ(label->text(), caption);
    } else if (auto* button = qobject_cast<QPushButton*>(p.widget)) {
      EXPECT_EQ(button->text(), caption);
    }
  }
  EXPECT_EQ(form.Label1->buddy(), form.Edit1);
  EXPECT_EQ(form.Label2->buddy(), form.Edit2);
  EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("StdOut(標準出力)"));
  EXPECT_EQ(form.GroupBox2->title(), QStringLiteral("ErrOut(エラー出力)"));
  EXPECT_EQ(form.Memo1->parentWidget(), form.GroupBox1);
  EXPECT_EQ(form.Memo2->parentWidget(), form.GroupBox2);
  for (TMemoPane* memo : {form.Memo1, form.Memo2}) {
    // With scroll bars always shown, a pane's usable width stays the same whether it is empty or
    // full.
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }
  EXPECT_FALSE(form.ComboBox1->isEditable());
  ASSERT_EQ(form.ComboBox1->count(), 7);
  const char* items[] = {"CRLF", "LF", "CR", "LFCR", "LFLF", "CRLFOrLF", "AnyLineEnd"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(form.ComboBox1->itemText(i), QString::fromLatin1(items[i]));
  // On POSIX the list starts on CRLFOrLF, the separator in force (FormInput tests each item).
  EXPECT_EQ(form.ComboBox1->currentIndex(), 5);
}

TEST(FormLayout, TabOrder) {
  FormDriver driver;
  TForm1& form = driver.form();
  const QList<QWidget*> expected = {form.Memo1,   form.Memo2,    form.Edit1,   form.Edit2,
                                    form.Button1, form.Button2,  form.Button3, form.Button4,
                                    form.Edit3,   form.ComboBox1};
  QList<QWidget*> chain;
  // The focus chain is walked from Memo1 and filtered to the expected controls, so labels, boxes
  // and other widgets in it are not counted.
  QWidget* widget = form.Memo1;
  do {
    if (expected.contains(widget)) chain.push_back(widget);
    widget = widget->nextInFocusChain();
  } while (widget != form.Memo1 && chain.size() <= expected.size());
  EXPECT_EQ(chain, expected);
}

TEST(FormLayout, FontRendersEveryJapaneseCaption) {
  FormDriver driver;
  TForm1& form = driver.form();
  // QFontInfo reports the font actually matched, so a missing family shows up here as a fallback
  // family.
  const QFontInfo info(form.font());
  EXPECT_EQ(info.pixelSize(), 12);
  EXPECT_TRUE(FormFontFamilies().contains(info.family()))
      << "fell back to " << info.family().toStdString();
  const QString captions[] = {
      "ファイル",         "コマンド",          "実行", "中断", "開く", "送信", "終了",
      "StdOut(標準出力)", "ErrOut(エラー出力)"};
  const QFontMetrics metrics(form.font());
  for (const QString& caption : captions) {
    // Each code point is checked on its own, so a single missing glyph fails with its caption and
    // its hex code point.
    for (const char32_t c : caption.toUcs4()) {
      EXPECT_TRUE(metrics.inFontUcs4(c))
          << caption.toStdString() << " U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  // The labels' captions fit them.
  EXPECT_LE(QFontMetrics(form.Label1->font()).horizontalAdvance(form.Label1->text()),
            form.Label1->width());
  EXPECT_LE(QFontMetrics(form.Label2->font()).horizontalAdvance(form.Label2->text()),
            form.Label2->width());
}

TEST(FormLayout, RunnerSettingsAndFormCreate) {
  FormDriver driver;
  TForm1& form = driver.form();
  TSpawnlink& runner = *form.Spawnlink1;
  EXPECT_EQ(runner.Name(), "Spawnlink1");
  EXPECT_EQ(runner.CommandLine(), "stdio.exe");
  EXPECT_EQ(runner.Option(), "");
  EXPECT_EQ(runner.GetProcessPriority(), TProcessPriority::ppNormal);
  EXPECT_EQ(runner.ThreadPriority(), TThreadPriority::tpNormal);
  // CRLFOrLF is the separator in force from the start, matching the list's starting item on POSIX
  // in the layout test above.
  EXPECT_EQ(runner.GetLineFeedChar(), TLFChar::CRLFOrLF);
  EXPECT_EQ(runner.InputLineEnd(), TLFChar::LF);
  EXPECT_FALSE(runner.IsRunning());
  EXPECT_TRUE(runner.OnExecute());
  EXPECT_TRUE(runner.OnTerminate());
  EXPECT_TRUE(runner.OnExit());
  EXPECT_TRUE(runner.OnError());
  EXPECT_TRUE(runner.OnGetStdOut());
  EXPECT_TRUE(runner.OnGetErrOut());
  EXPECT_EQ(form.Edit1->text(), QStringLiteral("stdio.exe"));
  EXPECT_TRUE(form.Edit3->text().isEmpty());
  // The form must start in its idle look, the state WaitRunEnded waits to return to.
  EXPECT_FALSE(form.ShowsRunningLook());
}

TEST(FormLayout, DefaultChildRunsRightAfterStart) {
  FormDriver driver;
  // Edit1 still holds stdio.exe, so clicking Button1 runs it. Three lines in Memo1 mean the
  // greeting has arrived, and index 1 is the greeting line.
  driver.Click(driver.form().Button1);
  ASSERT_TRUE(driver.WaitMemo1Count(3));
  EXPECT_EQ(driver.Memo1()[1],
            QStringLiteral("stdio.exe started: this line is on standard output"));
  ASSERT_TRUE(driver.WaitMemo2Count(2));
  // During a run Button1 acts as the stop button. Waiting for the exit line keeps the child from
  // outliving the test.
  driver.Click(driver.form().Button1);
  ASSERT_TRUE(driver.WaitRunEnded());
}

TEST(FormLayout, VersionRecord) {
  // SetApplicationInfo fills the shared application object, so the values read back are the ones
  // the program sets at start.
  SetApplicationInfo(*QCoreApplication::instance());
  EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("0.0.1.2"));
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("spawnlink-demo"));
  const QCoreApplication& app = *QCoreApplication::instance();
  // The product version, language and code page are kept as dynamic properties of the application
  // object and read back with property().
  EXPECT_EQ(app.property("productVersion").toString(), QStringLiteral("1.0.0.0"));
  EXPECT_EQ(app.property("versionLanguage").toUInt(), 0x0411u);
  EXPECT_EQ(app.property("versionCodePage").toUInt(), 932u);
  EXPECT_TRUE(QCoreApplication::organizationName().isEmpty());
}

}  // namespace
}  // namespace spawnlink::testing
