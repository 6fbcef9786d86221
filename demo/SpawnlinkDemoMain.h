#pragma once
// TForm1: the program's only window. It owns one runner, Spawnlink1, and lets the user name a
// program and its arguments, start and stop it, type lines for its input, choose the separator at
// which its output is cut, and watch its standard output and standard error in two panes. Every
// event of the runner is answered with a line in one of the panes.
//
// This is the Qt view of the form: what the handlers do is TFormLogic's, shared with the Win32
// window; this class holds the controls and connects their events to the logic. The controls
// come from SpawnlinkDemoMain.ui (the generated class is only forward-declared here), placed at
// the form's geometry (FormGeometry.h), and are public members, as the logic is, so that a test
// drives the window the way a user does.
#include <cstdint>
#include <memory>

#include <QKeyEvent>
#include <QWidget>

#include <spawnlink/Component.h>
#include <spawnlink/Spawnlink.h>

#include "FormLogic.h"
#include "FormView.h"
#include "MemoPane.h"
#include "OpenDialog.h"
#include "PaneLines.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
namespace Ui {
class TForm1;
}  // namespace Ui

namespace spawnlink::demo {

class TForm1 : public QWidget, private TFormView {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  // Ends a run first (its child is killed), with the runner's handlers and sinks detached, so no
  // late event reaches a control being destroyed (TFormLogic::Shutdown).
  ~TForm1() override;

  // The controls, children of the window, by their names in the form.
  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  TMemoPane* Memo1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  TMemoPane* Memo2 = nullptr;

  // Owned by the window's logic, with the form's settings.
  TSpawnlink* Spawnlink1 = nullptr;
  TOpenDialog OpenDialog1;

  // The panes as line sinks; every line of the window goes through them, in order.
  TPaneLines& Memo1Lines() noexcept { return *memo1_lines_; }
  TPaneLines& Memo2Lines() noexcept { return *memo2_lines_; }

  // Idle: Button1 reads "実行" and the list is enabled; running: "中断" and disabled.
  bool ShowsRunningLook() const;

  // What the controls' events do: the form's logic, which the controls reach directly.
  TFormLogic& Logic() noexcept { return *logic_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Enter in Edit2 goes to the logic as its key code; true when the key was taken.
  bool Edit2KeyPress(const QKeyEvent& Key);
  // Places the controls at the form's geometry (FormGeometry.h).
  void PlaceControls();

  // TFormView
  String Edit1Text() const override;
  void SetEdit1Text(const String& Text) override;
  String Edit2Text() const override;
  void SetEdit2Text(const String& Text) override;
  String Edit3Text() const override;
  void SetButton1Caption(std::string_view Caption) override;
  void SetComboBox1Enabled(bool Enabled) override;
  void ShowPending(TPaneStream Stream, const String& Text) override;
  void ClearPending(TPaneStream Stream) override;
  std::optional<String> ExecuteOpenDialog1() override;
  void Close() override;

  std::unique_ptr<Ui::TForm1> ui_;
  std::unique_ptr<TPaneLines> memo1_lines_;
  std::unique_ptr<TPaneLines> memo2_lines_;
  // Declared after the sinks, so that it goes (ending a run) before them.
  std::unique_ptr<TFormLogic> logic_;
};

// Bytes for the runner from a text of the window, in the locale's code page.
String ToBytes(const QString& Text);
// The separator a line-ending list item sets: the one its text names; CRLF for any other text
// (no item chosen).
TLFChar LineFeedOfItem(const QString& ItemText);

}  // namespace spawnlink::demo
