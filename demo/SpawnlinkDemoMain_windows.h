#pragma once
// TForm1: the program's only window, as a native Win32 window (the W API, no toolkit). It owns
// one runner, Spawnlink1, through the form's logic (TFormLogic, shared with the Qt window), and
// holds the controls of the form at their places, with their captions, font and tab order.
// Every event of a control goes to the logic; the logic decides what the controls show.
//
// The controls are public, as the logic is, so that a test drives the window with window
// messages the way a user's input does.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <type_traits>

#include <spawnlink/Spawnlink.h>

#include "FormGeometry.h"
#include "FormLogic.h"
#include "FormView.h"
#include "MemoPane_windows.h"
#include "OpenDialog_windows.h"

namespace spawnlink::demo {

// The controls' identifiers, as WM_COMMAND and GetDlgItem see them.
enum TControlId : int {
  kPanel1Id = 100,
  kLabel1Id,
  kLabel2Id,
  kEdit1Id,
  kEdit2Id,
  kButton1Id,
  kButton2Id,
  kButton3Id,
  kButton4Id,
  kEdit3Id,
  kComboBox1Id,
  kGroupBox1Id,
  kMemo1Id,
  kGroupBox2Id,
  kMemo2Id,
};

class TForm1 : private TFormView {
 public:
  // Creates the window and its controls, hidden, and runs FormCreate. With `QuitOnClose`,
  // closing the window ends the thread's message loop (PostQuitMessage).
  explicit TForm1(bool QuitOnClose = false);
  // Ends a run first (its child is killed), with the runner's handlers and sinks detached, then
  // destroys the window if it is still there.
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  void Show();
  // The top-level window; null once it is destroyed (closed).
  HWND Handle() const noexcept { return form_; }
  // Runs the thread's message loop until the window is closed, with the dialog keys (Tab,
  // Shift+Tab) moving between the controls. Returns the code of WM_QUIT, or 0.
  int RunMessageLoop();
  // The next message of the thread, waiting for one: input, then repaints, then timers come
  // before posted messages, so that a flood of posted wakes never starves them. False on WM_QUIT.
  static bool NextMessage(MSG& Message);
  // One message as the loop handles it (the dialog keys first).
  void DispatchOne(MSG& Message);

  // The controls, by their names in the form.
  HWND Panel1 = nullptr;
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND Edit1 = nullptr;
  HWND Edit2 = nullptr;
  HWND Button1 = nullptr;
  HWND Button2 = nullptr;
  HWND Button3 = nullptr;
  HWND Button4 = nullptr;
  HWND Edit3 = nullptr;
  HWND ComboBox1 = nullptr;
  HWND GroupBox1 = nullptr;
  TMemoPane Memo1;
  HWND GroupBox2 = nullptr;
  TMemoPane Memo2;
  // Owned by the window's logic, with the form's settings; null once the window is closed.
  TSpawnlink* Spawnlink1 = nullptr;
  TOpenDialog OpenDialog1;

  // The font of the form and every control.
  HFONT Font() const noexcept { return font_.get(); }
  // Pixels per inch the window is laid out for (96: the form's own sizes).
  int Dpi() const noexcept { return dpi_; }

  // Idle: Button1 reads "実行" and the list is enabled; running: "中断" and disabled.
  bool ShowsRunningLook() const;

  // What the controls' events do: the form's logic, which the controls reach directly.
  TFormLogic& Logic() noexcept { return *logic_; }

 private:
  friend void RegisterFormClasses();
  struct FontDeleter {
    void operator()(HFONT font) const noexcept { DeleteObject(font); }
  };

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

  void CreateControls();
  // Adds the list's items, chooses item 0 and sizes its closed height to the form's.
  void FillComboBox1();
  // Labels size themselves to their captions in the window's font.
  void FitLabelsToCaptions();
  HWND CreateChild(HWND Parent, int Id, const wchar_t* Class, const wchar_t* Caption, DWORD Style,
                   DWORD ExStyle, const TControlRect& Place, int ExtraHeight = 0);
  int Scale(int Pixels) const noexcept;
  // Places the panel on top, the error box at the bottom and the output box between them.
  void Layout();
  LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
  void Command(int Id, int Code);

  static LRESULT CALLBACK FormProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  static LRESULT CALLBACK Edit2Proc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam,
                                    UINT_PTR Id, DWORD_PTR Form);

  HWND form_ = nullptr;
  bool quit_on_close_;
  int dpi_ = 96;
  std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter> font_;
  // Declared after the panes, so that it goes (ending a run) before them.
  std::unique_ptr<TFormLogic> logic_;
};

// Registers the window classes of the form and its panel (once per process).
void RegisterFormClasses();

}  // namespace spawnlink::demo
