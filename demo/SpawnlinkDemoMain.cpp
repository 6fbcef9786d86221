#include "SpawnlinkDemoMain.h"

#include <exception>
#include <string>

#include <spawnlink/CommandLine.h>
#include <spawnlink/EventText.h>

#include "FormFont.h"
#include "ui_SpawnlinkDemoMain.h"

namespace spawnlink::demo {

namespace {

const QString kRunCaption = QStringLiteral("実行");
const QString kAbortCaption = QStringLiteral("中断");

}  // namespace

String ToBytes(const QString& Text) {
  const QByteArray bytes = Text.toLocal8Bit();
  return String(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TLFChar LineFeedOfItem(const QString& ItemText) {
  return LFCharOfName(ItemText.toStdString()).value_or(TLFChar::CRLF);
}

String ProgramWord(const String& FileName) {
  const auto words = SplitCommandLine(FileName);
  if (words && words->size() == 1 && words->front() == FileName) return FileName;
  return QuoteArgument(FileName);
}

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()) {
  ui_->setupUi(this);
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
  // Labels size themselves to their captions in the window's font (the form's widths are what
  // the original face needed).
  Label1->adjustSize();
  Label2->adjustSize();
  // The form's outer position; its size (688 x 453) is the client area.
  move(197, 107);

  memo1_lines_ = std::make_unique<TPaneLines>(Memo1);
  memo2_lines_ = std::make_unique<TPaneLines>(Memo2);

  Spawnlink1 = new TSpawnlink(&components_);
  Spawnlink1->SetName("Spawnlink1");
  Spawnlink1->SetCommandLine("stdio.exe");
  Spawnlink1->SetProcessPriority(TProcessPriority::ppNormal);
  Spawnlink1->SetThreadPriority(TThreadPriority::tpNormal);
  Spawnlink1->SetLineFeedChar(TLFChar::CRLF);
  Spawnlink1->SetOption("");
  Spawnlink1->SetOnExecute([this](TSpawnlink& Director) { Spawnlink1Execute(Director); });
  Spawnlink1->SetOnExit(
      [this](TSpawnlink& Director, std::int32_t ExitCode) { Spawnlink1Exit(Director, ExitCode); });
  Spawnlink1->SetOnError([this](TSpawnlink& Director, TProcessError ProcessError) {
    Spawnlink1Error(Director, ProcessError);
  });
  Spawnlink1->SetOnTerminate([this](TSpawnlink& Director) { Spawnlink1Terminate(Director); });
  Spawnlink1->SetOnGetStdOut([this](std::uint32_t ProcessID, const String& Text) {
    Spawnlink1GetStdOut(ProcessID, Text);
  });
  Spawnlink1->SetOnGetErrOut([this](std::uint32_t ProcessID, const String& Text) {
    Spawnlink1GetErrOut(ProcessID, Text);
  });

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Select);
  Edit2->installEventFilter(this);

  FormCreate();
}

TForm1::~TForm1() {
  DetachRunner();
}

void TForm1::DetachRunner() {
  if (Spawnlink1 == nullptr) return;
  Spawnlink1->SetOutputLines(nullptr, nullptr);
  Spawnlink1->SetOnExecute({});
  Spawnlink1->SetOnExit({});
  Spawnlink1->SetOnError({});
  Spawnlink1->SetOnTerminate({});
  Spawnlink1->SetOnGetStdOut({});
  Spawnlink1->SetOnGetErrOut({});
  // Kills a child that still runs and waits for its worker, while every control still exists.
  delete Spawnlink1;
  Spawnlink1 = nullptr;
}

bool TForm1::ShowsRunningLook() const {
  return Button1->text() == kAbortCaption && !ComboBox1->isEnabled();
}

void TForm1::ShowIdleLook() {
  Button1->setText(kRunCaption);
  ComboBox1->setEnabled(true);
}

void TForm1::ShowRunningLook() {
  Button1->setText(kAbortCaption);
  ComboBox1->setEnabled(false);
}

void TForm1::FormCreate() {
  Spawnlink1->SetOutputLines(memo1_lines_.get(), memo2_lines_.get());
  Edit1->setText(QString::fromLocal8Bit(Spawnlink1->CommandLine()));
}

void TForm1::Button1Click() {
  if (Spawnlink1->IsRunning()) {
    Spawnlink1->Terminate();
    return;
  }
  Spawnlink1->SetCommandLine(ToBytes(Edit1->text()));
  Spawnlink1->SetOption(ToBytes(Edit3->text()));
  ComboBox1->setEnabled(false);
  try {
    Spawnlink1->Execute();
  } catch (const std::exception& failure) {
    // The child was already ended by the runner; say why the run did not happen.
    Memo2Lines().Add(String("Error: ") + failure.what());
  }
  // A start that failed leaves nothing running: the window goes back to its idle look.
  if (Spawnlink1->IsRunning()) {
    ShowRunningLook();
  } else {
    ShowIdleLook();
  }
}

void TForm1::Button2Click() {
  if (!OpenDialog1.Execute(this)) return;
  const String program = ProgramWord(ToBytes(OpenDialog1.FileName));
  Edit1->setText(QString::fromLocal8Bit(program));
  Spawnlink1->SetCommandLine(program);
}

void TForm1::Button3Click() {
  Spawnlink1->SendLine(ToBytes(Edit2->text()));
}

void TForm1::Button4Click() {
  close();
}

bool TForm1::Edit2KeyPress(const QKeyEvent& Key) {
  if (Key.key() != Qt::Key_Return && Key.key() != Qt::Key_Enter) return false;
  Spawnlink1->SendLine(ToBytes(Edit2->text()));
  Edit2->clear();
  return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit2 && event->type() == QEvent::KeyPress) {
    return Edit2KeyPress(static_cast<const QKeyEvent&>(*event));
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::ComboBox1Select(int Index) {
  // The items read "CRLF", "LF", "CR", "LFCR", "LFLF"; each sets the separator it names.
  Spawnlink1->SetLineFeedChar(LineFeedOfItem(ComboBox1->itemText(Index)));
}

void TForm1::Spawnlink1Execute(TSpawnlink&) {
  Memo1Lines().Add("Execute");
  ShowRunningLook();
}

void TForm1::Spawnlink1Exit(TSpawnlink&, std::int32_t ExitCode) {
  Memo1Lines().Add(ExitLine(ExitCode));
  ShowIdleLook();
}

void TForm1::Spawnlink1Error(TSpawnlink&, TProcessError) {
  Memo2Lines().Add("Error");
}

void TForm1::Spawnlink1Terminate(TSpawnlink&) {
  Memo1Lines().Add("Terminated");
}

void TForm1::Spawnlink1GetStdOut(std::uint32_t ProcessID, const String& Text) {
  Memo1Lines().Add(GetTextLine(ProcessID, Text));
}

void TForm1::Spawnlink1GetErrOut(std::uint32_t ProcessID, const String& Text) {
  Memo2Lines().Add(GetTextLine(ProcessID, Text));
}

}  // namespace spawnlink::demo
