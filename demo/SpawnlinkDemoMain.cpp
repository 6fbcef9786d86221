/*
 * Builds the Qt window of the form. It creates the controls from the generated UI class, fills the
 * line-ending list and places every control at the form's geometry. It then creates two line sinks
 * over the panes and the shared form logic, which drives the window only through the TFormView
 * methods here. Clicks, list choices and the panes' clear requests are connected to the logic, and
 * an event filter hands Enter in Edit2 to it. FormCreate runs last, once every control, sink and
 * connection exists.
 */
#include "SpawnlinkDemoMain.h"

#include <QString>

#include "FormFont.h"
#include "FormGeometry.h"
#include "ui_SpawnlinkDemoMain.h"

namespace spawnlink::demo {

namespace {

QString FromUtf8(std::string_view Text) {
  // The length is passed explicitly, so the view need not end in a null, and any zero bytes inside
  // it are kept.
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

}  // namespace

String ToBytes(const QString& Text) {
  // Uses the locale's 8-bit encoding, the counterpart of the QString::fromLocal8Bit calls in the
  // setters below.
  const QByteArray bytes = Text.toLocal8Bit();
  return String(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TLFChar LineFeedOfItem(const QString& ItemText) {
  // The std::string from toStdString is a temporary that lives only until the end of this full
  // expression, so the called overload must not keep the view.
  return LineFeedOfItem(std::string_view(ItemText.toStdString()));
}

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()) {
  ui_->setupUi(this);
  // These public pointers alias widgets that setupUi created as children of this window; Qt's
  // parent ownership deletes them, not these members.
  Panel1 = ui_->Panel1;
  Label1 = ui_->Label1;
  Label2 = ui_->Label2;
  Edit1 = ui_->Edit1;
  Edit2 = ui_->Edit2;
  Button1 = ui_->Button1;
  Button2 = ui_->Button2;
  Button3 = ui_->Button3;
  Button4 = ui_->Button4;
  Edit3 = ui_->Edit3;
  ComboBox1 = ui_->ComboBox1;
  GroupBox1 = ui_->GroupBox1;
  Memo1 = ui_->Memo1;
  GroupBox2 = ui_->GroupBox2;
  Memo2 = ui_->Memo2;
  setFont(FormFont());
  // The list's items and the one chosen at start are the form logic's.
  ComboBox1->clear();
  for (const std::string_view item : kComboBox1Items) ComboBox1->addItem(FromUtf8(item));
  ComboBox1->setCurrentIndex(ComboBox1StartIndex());
  PlaceControls();

  // The sinks must exist before the logic, which takes references to them; member order then
  // destroys the logic before the sinks.
  memo1_lines_ = std::make_unique<TPaneLines>(Memo1);
  memo2_lines_ = std::make_unique<TPaneLines>(Memo2);
  logic_ =
      std::make_unique<TFormLogic>(static_cast<TFormView&>(*this), *memo1_lines_, *memo2_lines_);
  // A non-owning copy of the logic's runner pointer, cleared in the destructor.
  Spawnlink1 = logic_->Spawnlink1;

  // The lambdas hold a raw pointer to the logic; with `this` as the context object, Qt drops the
  // connections when the window's QObject is destroyed.
  TFormLogic* logic = logic_.get();
  connect(Button1, &QPushButton::clicked, this, [logic] { logic->Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [logic] { logic->Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [logic] { logic->Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [logic] { logic->Button4Click(); });
  // activated is emitted only on a user's choice, not by the setCurrentIndex above, so the start
  // index never reaches ComboBox1Select.
  connect(ComboBox1, &QComboBox::activated, this,
          [logic](int Index) { logic->ComboBox1Select(Index); });
  connect(Memo1, &TMemoPane::ClearRequested, this,
          [logic] { logic->ClearPane(TPaneStream::StdOut); });
  connect(Memo2, &TMemoPane::ClearRequested, this,
          [logic] { logic->ClearPane(TPaneStream::ErrOut); });
  // Routes Edit2's events through eventFilter before the line edit handles them.
  Edit2->installEventFilter(this);

  // Runs last, so the logic's start-up can read and set every control through the view.
  logic_->FormCreate();
}

void TForm1::PlaceControls() {
  for (const TControlRect& control : kFormControls) {
    QWidget* widget = findChild<QWidget*>(
        QString::fromLatin1(control.Name.data(), static_cast<qsizetype>(control.Name.size())));
    // findChild searches all descendants, so controls inside Panel1 or the group boxes are found;
    // each rectangle is relative to the widget's parent.
    widget->setGeometry(control.Left, control.Top, control.Width, control.Height);
  }
  // The panel and the error box keep their heights; the output box takes the rest.
  Panel1->setFixedHeight(kPanelHeight);
  GroupBox2->setFixedHeight(kErrorBoxHeight);
  // Labels size themselves to their captions in the window's font (the form's widths are what
  // the original face needed).
  Label1->adjustSize();
  Label2->adjustSize();
  // The form's outer position; its size is the client area.
  move(kFormLeft, kFormTop);
  resize(kFormClientWidth, kFormClientHeight);
  // Smaller, a button or a pane would be out of reach.
  setMinimumSize(kFormMinClientWidth, kFormMinClientHeight);
}

TForm1::~TForm1() {
  // Shutdown runs while the panes and sinks still exist; member order then destroys the logic
  // before the sinks.
  logic_->Shutdown();
  Spawnlink1 = nullptr;
}

bool TForm1::ShowsRunningLook() const {
  // Both signs must hold: a changed caption alone or a disabled list alone is not the running
  // look.
  return Button1->text() == FromUtf8(kAbortCaption) && !ComboBox1->isEnabled();
}

String TForm1::Edit1Text() const {
  return ToBytes(Edit1->text());
}

void TForm1::SetEdit1Text(const String& Text) {
  Edit1->setText(QString::fromLocal8Bit(Text));
}

String TForm1::Edit2Text() const {
  return ToBytes(Edit2->text());
}

void TForm1::SetEdit2Text(const String& Text) {
  Edit2->setText(QString::fromLocal8Bit(Text));
}

String TForm1::Edit3Text() const {
  return ToBytes(Edit3->text());
}

void TForm1::SetButton1Caption(std::string_view Caption) {
  Button1->setText(FromUtf8(Caption));
}

void TForm1::SetComboBox1Enabled(bool Enabled) {
  ComboBox1->setEnabled(Enabled);
}

void TForm1::ShowPending(TPaneStream Stream, const String& Text) {
  (Stream == TPaneStream::StdOut ? Memo1 : Memo2)->ShowPending(Text);
}

void TForm1::ClearPending(TPaneStream Stream) {
  (Stream == TPaneStream::StdOut ? Memo1 : Memo2)->ClearPending();
}

std::optional<String> TForm1::ExecuteOpenDialog1() {
  // A cancelled dialog yields no value, so the logic can tell it apart from a chosen file.
  if (!OpenDialog1.Execute(this)) return std::nullopt;
  return ToBytes(OpenDialog1.FileName);
}

void TForm1::Close() {
  close();
}

bool TForm1::Edit2KeyPress(const QKeyEvent& Key) {
  // Only Return and keypad Enter are offered to the logic; every other key goes on to the line
  // edit.
  if (Key.key() != Qt::Key_Return && Key.key() != Qt::Key_Enter) return false;
  char32_t key = kEnterKey;
  logic_->Edit2KeyPress(key);
  // The logic takes a key by setting it to 0, as on the Win32 WM_CHAR path; returning true then
  // keeps the event from Edit2.
  return key == 0;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit2 && event->type() == QEvent::KeyPress) {
    return Edit2KeyPress(static_cast<const QKeyEvent&>(*event));
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace spawnlink::demo
