/*
 * Builds the form as a native Win32 window. It registers the form and panel classes once, then
 * creates the top-level window with this object in its creation data and each control as a child
 * scaled to the screen's DPI. Last comes the shared form logic. FormProc finds the object through
 * the window's user data and hands messages to HandleMessage, which turns control commands, pane
 * messages, resizes and closing into calls on the logic. Children of the panel and group boxes
 * forward WM_COMMAND to the root window, and the TFormView methods convert between wide window
 * text and ANSI bytes for the logic.
 */
#include "SpawnlinkDemoMain_windows.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "FormGeometry.h"
#include "WideText_windows.h"

namespace spawnlink::demo {

namespace {

constexpr wchar_t kFormClass[] = L"TForm1";
constexpr wchar_t kPanelClass[] = L"TPanel";
// The open list's height below the closed one.
constexpr int kComboListHeight = 120;

// Sends what its children report (commands) on to the form, so that one procedure answers
// every control wherever it sits.
bool ForwardsToForm(UINT message) {
  return message == WM_COMMAND;
}

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (ForwardsToForm(message)) {
    // GA_ROOT gives the top-level form wherever the sender sits, so commands from the panel's
    // buttons and list reach FormProc.
    return SendMessageW(GetAncestor(window, GA_ROOT), message, wparam, lparam);
  }
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT edge;
    GetClientRect(window, &edge);
    // Draws a raised inner edge around the client area as the panel's frame; the background comes
    // from the class brush copied from the form.
    DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK GroupBoxProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                              DWORD_PTR) {
  if (ForwardsToForm(message)) {
    return SendMessageW(GetAncestor(window, GA_ROOT), message, wparam, lparam);
  }
  if (message == WM_ERASEBKGND) {
    // A group box draws only its frame and caption; the form clips its children, so the box
    // fills its own background.
    RECT area;
    GetClientRect(window, &area);
    FillRect(reinterpret_cast<HDC>(wparam), &area, GetSysColorBrush(COLOR_BTNFACE));
    // Nonzero tells the system that the background is already erased.
    return 1;
  }
  // Removing the subclass on WM_NCDESTROY, the last message a window receives, leaves no subclass
  // entry behind.
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, &GroupBoxProc, id);
  return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

void RegisterFormClasses() {
  // A function-local static runs the registration once per process, however many forms are made; a
  // failure is remembered, so every later call throws too.
  static const bool registered = [] {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW form{};
    form.cbSize = sizeof(form);
    form.lpfnWndProc = &TForm1::FormProc;
    form.hInstance = instance;
    form.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A system colour index plus one, the form in which a class background brush takes a system
    // colour.
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    form.lpszClassName = kFormClass;
    // The panel class copies the form's instance, cursor and brush and changes only its procedure,
    // icon and name.
    WNDCLASSEXW panel = form;
    panel.lpfnWndProc = &PanelProc;
    panel.hIcon = nullptr;
    panel.lpszClassName = kPanelClass;
    return RegisterClassExW(&form) != 0 && RegisterClassExW(&panel) != 0;
  }();
  if (!registered) throw std::runtime_error("cannot register the window classes");
}

TForm1::TForm1(bool QuitOnClose) : quit_on_close_(QuitOnClose) {
  RegisterFormClasses();
  {
    HDC screen = GetDC(nullptr);
    // Vertical pixels per logical inch of the screen; Scale multiplies the form's 96-DPI sizes by
    // it.
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  // A nonpositive answer falls back to 96, at which Scale leaves every size unchanged.
  if (dpi_ <= 0) dpi_ = 96;
  // A negative height asks for a character height rather than a cell height: 12 pixels at 96 DPI,
  // 15 at 120.
  font_.reset(CreateFontW(-Scale(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, L"ＭＳ Ｐゴシック"));

  // The form's outer position; its size is the client area, with the frame around it.
  constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  constexpr DWORD ex_style = WS_EX_CONTROLPARENT;
  RECT frame{0, 0, Scale(kFormClientWidth), Scale(kFormClientHeight)};
  // Grows the wanted client rectangle by this style's frame and caption, so the client area ends
  // up at the form's size.
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  // `this` travels as lpCreateParams; FormProc stores it on WM_NCCREATE, which also sets form_
  // before CreateWindowExW returns.
  form_ = CreateWindowExW(ex_style, kFormClass, L"Form1", style, kFormLeft, kFormTop,
                          frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  if (form_ == nullptr) throw std::runtime_error("cannot create the window Form1");
  // Until logic_ is set, FormProc answers every message with the defaults, so sizing messages
  // during creation do no layout.
  CreateControls();
  logic_ = std::make_unique<TFormLogic>(static_cast<TFormView&>(*this), Memo1, Memo2);
  Spawnlink1 = logic_->Spawnlink1;
  // Called here because sizing messages sent before the logic existed went unhandled.
  Layout();
  logic_->FormCreate();
}

TForm1::~TForm1() {
  // Runs before the panes and the window go, so no runner event reaches a destroyed control.
  logic_->Shutdown();
  Spawnlink1 = nullptr;
  // form_ is null once WM_NCDESTROY was handled, so a window already closed is not destroyed
  // again.
  if (form_ != nullptr) DestroyWindow(form_);
}

int TForm1::Scale(int Pixels) const noexcept {
  // MulDiv keeps the product in 64 bits and rounds to the nearest integer; at 120 DPI, 20 pixels
  // become 25.
  return MulDiv(Pixels, dpi_, 96);
}

HWND TForm1::CreateChild(HWND Parent, int Id, const wchar_t* Class, const wchar_t* Caption,
                         DWORD Style, DWORD ExStyle, const TControlRect& Place, int ExtraHeight) {
  // The control's identifier goes in the menu parameter, which a child window takes as its ID;
  // ExtraHeight is added before scaling.
  HWND child = CreateWindowExW(
      ExStyle, Class, Caption, WS_CHILD | WS_VISIBLE | Style, Scale(Place.Left), Scale(Place.Top),
      Scale(Place.Width), Scale(Place.Height + ExtraHeight), Parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), GetModuleHandleW(nullptr), nullptr);
  if (child == nullptr) throw std::runtime_error("cannot create a control of Form1");
  // No redraw is asked for, since the control has just been created.
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  return child;
}

void TForm1::CreateControls() {
  // Creation order is the tab order: the two boxes with their panes, then the panel with its
  // fields, buttons and the list.
  constexpr DWORD box_style = BS_GROUPBOX | WS_CLIPSIBLINGS;
  GroupBox1 = CreateChild(form_, kGroupBox1Id, L"BUTTON", L"StdOut(標準出力)", box_style,
                          WS_EX_CONTROLPARENT, FormControl("GroupBox1"));
  // Subclass ID 0 and no reference data: GroupBoxProc uses neither.
  SetWindowSubclass(GroupBox1, &GroupBoxProc, 0, 0);
  // The last argument is the pane's number, which HandleMessage gets back as WParam: 1 for Memo1,
  // 2 for Memo2.
  Memo1.Create(GroupBox1, kMemo1Id, form_, 1);
  GroupBox2 = CreateChild(form_, kGroupBox2Id, L"BUTTON", L"ErrOut(エラー出力)", box_style,
                          WS_EX_CONTROLPARENT, FormControl("GroupBox2"));
  SetWindowSubclass(GroupBox2, &GroupBoxProc, 0, 0);
  Memo2.Create(GroupBox2, kMemo2Id, form_, 2);

  Panel1 = CreateChild(form_, kPanel1Id, kPanelClass, L"", WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT,
                       FormControl("Panel1"));
  Label1 = CreateChild(Panel1, kLabel1Id, L"STATIC", L"ファイル", SS_LEFT | SS_NOPREFIX, 0,
                       FormControl("Label1"));
  Label2 = CreateChild(Panel1, kLabel2Id, L"STATIC", L"コマンド", SS_LEFT | SS_NOPREFIX, 0,
                       FormControl("Label2"));
  constexpr DWORD edit_style = WS_TABSTOP | ES_AUTOHSCROLL;
  Edit1 = CreateChild(Panel1, kEdit1Id, L"EDIT", L"", edit_style, WS_EX_CLIENTEDGE,
                      FormControl("Edit1"));
  Edit2 = CreateChild(Panel1, kEdit2Id, L"EDIT", L"", edit_style, WS_EX_CLIENTEDGE,
                      FormControl("Edit2"));
  // The reference data carries `this`, which Edit2Proc receives as its Form argument.
  SetWindowSubclass(Edit2, &TForm1::Edit2Proc, 0, reinterpret_cast<DWORD_PTR>(this));
  constexpr DWORD button_style = WS_TABSTOP | BS_PUSHBUTTON;
  Button1 =
      CreateChild(Panel1, kButton1Id, L"BUTTON", L"実行", button_style, 0, FormControl("Button1"));
  Button2 =
      CreateChild(Panel1, kButton2Id, L"BUTTON", L"開く", button_style, 0, FormControl("Button2"));
  Button3 =
      CreateChild(Panel1, kButton3Id, L"BUTTON", L"送信", button_style, 0, FormControl("Button3"));
  Button4 =
      CreateChild(Panel1, kButton4Id, L"BUTTON", L"終了", button_style, 0, FormControl("Button4"));
  Edit3 = CreateChild(Panel1, kEdit3Id, L"EDIT", L"", edit_style, WS_EX_CLIENTEDGE,
                      FormControl("Edit3"));
  // A drop-down list's window height holds its open list too.
  ComboBox1 = CreateChild(Panel1, kComboBox1Id, L"COMBOBOX", L"",
                          WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, FormControl("ComboBox1"),
                          kComboListHeight);
  FillComboBox1();
  FitLabelsToCaptions();
  // The panes are made by TMemoPane rather than CreateChild, so they get the font here.
  for (HWND memo : {Memo1.Handle(), Memo2.Handle()}) {
    SendMessageW(memo, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  }
  SendMessageW(form_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
}

void TForm1::FillComboBox1() {
  for (const std::string_view item : kComboBox1Items) {
    SendMessageW(ComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideOfUtf8(item).c_str()));
  }
  // The start index comes from the form logic, as in the Qt window.
  SendMessageW(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(ComboBox1StartIndex()), 0);
  // The closed list is 20 pixels high with its frame: its selection field is sized to make it so
  // (the frame's thickness depends on the theme).
  for (int attempt = 0; attempt < 3; ++attempt) {
    RECT closed{};
    GetWindowRect(ComboBox1, &closed);
    const int off =
        Scale(FormControl("ComboBox1").Height) - static_cast<int>(closed.bottom - closed.top);
    if (off == 0) break;
    const LRESULT field = SendMessageW(ComboBox1, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    // A failed or zero item height stops the loop rather than set a height from it.
    if (field <= 0) break;
    SendMessageW(ComboBox1, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + off);
  }
}

void TForm1::FitLabelsToCaptions() {
  // Labels size themselves to their captions in the window's font (the form's widths are what
  // the original face needed).
  HDC dc = GetDC(Panel1);
  // The font must be selected into the DC, or the extent would be measured in the DC's default
  // font; the previous object is put back before the DC is released.
  HGDIOBJ before = SelectObject(dc, font_.get());
  for (HWND label : {Label1, Label2}) {
    const std::wstring caption = WindowText(label);
    SIZE extent{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    // Only width and height change; the height is 12 pixels scaled, the font's character height.
    SetWindowPos(label, nullptr, 0, 0, extent.cx, Scale(12), SWP_NOMOVE | SWP_NOZORDER);
  }
  SelectObject(dc, before);
  ReleaseDC(Panel1, dc);
}

void TForm1::Layout() {
  // Nothing is placed before the window and its controls exist.
  if (form_ == nullptr || GroupBox1 == nullptr) return;
  RECT client{};
  GetClientRect(form_, &client);
  const int width = client.right;
  const int height = client.bottom;
  const int panel = Scale(kPanelHeight);
  // When the window is shorter than the panel plus the error box, the error box shrinks first:
  // with a 100-pixel panel, a 150-pixel error box and a 200-pixel client, the error box gets 100
  // and the output box 0.
  const int error_box = std::min(Scale(kErrorBoxHeight), std::max(0, height - panel));
  const int output_box = std::max(0, height - panel - error_box);
  const auto place_box = [&](HWND box, HWND pane, int top, int box_height) {
    MoveWindow(box, 0, top, width, box_height, TRUE);
    const int left = Scale(kPaneLeft);
    const int pane_top = Scale(kPaneTop);
    // The pane is inset by kPaneLeft at the sides and bottom and by kPaneTop at the top, clamped
    // at zero in a tiny box.
    MoveWindow(pane, left, pane_top, std::max(0, width - 2 * left),
               std::max(0, box_height - pane_top - left), TRUE);
  };
  MoveWindow(Panel1, 0, 0, width, panel, TRUE);
  place_box(GroupBox1, Memo1.Handle(), panel, output_box);
  place_box(GroupBox2, Memo2.Handle(), height - error_box, error_box);
}

void TForm1::Show() {
  ShowWindow(form_, SW_SHOWNORMAL);
  UpdateWindow(form_);
}

void TForm1::DispatchOne(MSG& Message) {
  // IsDialogMessageW handles Tab, Shift+Tab and the other dialog keys for the form; a message it
  // took must not be dispatched again.
  if (form_ != nullptr && IsDialogMessageW(form_, &Message)) return;
  TranslateMessage(&Message);
  DispatchMessageW(&Message);
}

bool TForm1::NextMessage(MSG& Message) {
  // Filtered peeks take input first, then paints, then timers; only when none waits does
  // GetMessageW block and take anything, posted messages included.
  if (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT) ||
      PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT) ||
      PeekMessageW(&Message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    // A peeked WM_QUIT ends the loop as false, as GetMessageW's 0 does.
    return Message.message != WM_QUIT;
  }
  // GetMessageW's -1 on error is also false here.
  return GetMessageW(&Message, nullptr, 0, 0) > 0;
}

int TForm1::RunMessageLoop() {
  MSG message{};
  while (form_ != nullptr) {
    if (!NextMessage(message))
      return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 1;
    DispatchOne(message);
  }
  // Reached when WM_NCDESTROY has cleared form_, which happens without a quit message when
  // QuitOnClose is off.
  return 0;
}

bool TForm1::ShowsRunningLook() const {
  return WindowText(Button1) == WideOfUtf8(kAbortCaption) && !IsWindowEnabled(ComboBox1);
}

String TForm1::Edit1Text() const {
  // The window text goes to the runner as bytes in the ANSI code page.
  return AnsiOfWide(WindowText(Edit1));
}

void TForm1::SetEdit1Text(const String& Text) {
  SetWindowTextW(Edit1, WideOfAnsi(Text).c_str());
}

String TForm1::Edit2Text() const {
  return AnsiOfWide(WindowText(Edit2));
}

void TForm1::SetEdit2Text(const String& Text) {
  SetWindowTextW(Edit2, WideOfAnsi(Text).c_str());
}

String TForm1::Edit3Text() const {
  return AnsiOfWide(WindowText(Edit3));
}

void TForm1::SetButton1Caption(std::string_view Caption) {
  SetWindowTextW(Button1, WideOfUtf8(Caption).c_str());
}

void TForm1::SetComboBox1Enabled(bool Enabled) {
  EnableWindow(ComboBox1, Enabled ? TRUE : FALSE);
}

void TForm1::ShowPending(TPaneStream Stream, const String& Text) {
  (Stream == TPaneStream::StdOut ? Memo1 : Memo2).ShowPending(Text);
}

void TForm1::ClearPending(TPaneStream Stream) {
  (Stream == TPaneStream::StdOut ? Memo1 : Memo2).ClearPending();
}

std::optional<String> TForm1::ExecuteOpenDialog1() {
  // Cancel yields no value; a chosen name comes back as ANSI bytes, like the edits' text.
  if (!OpenDialog1.Execute(form_)) return std::nullopt;
  return AnsiOfWide(OpenDialog1.FileName);
}

void TForm1::Close() {
  // Goes through WM_CLOSE, so a close asked for by the logic takes the same path as the window's
  // close box.
  if (form_ != nullptr) SendMessageW(form_, WM_CLOSE, 0, 0);
}

void TForm1::Command(int Id, int Code) {
  if (Code == BN_CLICKED) {
    // Each button's click goes to its handler in the logic.
    constexpr std::pair<int, void (TFormLogic::*)()> kClicks[] = {
        {kButton1Id, &TFormLogic::Button1Click},
        {kButton2Id, &TFormLogic::Button2Click},
        {kButton3Id, &TFormLogic::Button3Click},
        {kButton4Id, &TFormLogic::Button4Click},
    };
    for (const auto& [button, click] : kClicks) {
      if (button == Id) {
        (logic_.get()->*click)();
        return;
      }
    }
    // A click from any other identifier is ignored.
    return;
  }
  if (Id == kComboBox1Id && Code == CBN_SELCHANGE) {
    // The notification does not carry the new index, so it is read from the control.
    logic_->ComboBox1Select(static_cast<int>(SendMessageW(ComboBox1, CB_GETCURSEL, 0, 0)));
  }
}

LRESULT TForm1::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_COMMAND:
      // LParam is the sending control's handle; zero marks a menu or accelerator command, which
      // the form does not answer.
      if (LParam != 0) Command(LOWORD(WParam), HIWORD(WParam));
      return 0;
    case TMemoPane::kShowLinesMessage:
      // WParam is the number the pane was given in CreateControls.
      if (WParam == 1) Memo1.ShowAddedLines();
      if (WParam == 2) Memo2.ShowAddedLines();
      return 0;
    case TMemoPane::kClearMessage:
      if (WParam == 1) logic_->ClearPane(TPaneStream::StdOut);
      if (WParam == 2) logic_->ClearPane(TPaneStream::ErrOut);
      return 0;
    case WM_GETMINMAXINFO: {
      // Smaller, a button or a pane would be out of reach.
      RECT frame{0, 0, Scale(kFormMinClientWidth), Scale(kFormMinClientHeight)};
      // The minimum client size is grown by the window's current frame, so the limit follows its
      // actual style.
      AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(form_, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(GetWindowLongPtrW(form_, GWL_EXSTYLE)));
      auto* limits = reinterpret_cast<MINMAXINFO*>(LParam);
      limits->ptMinTrackSize.x = frame.right - frame.left;
      limits->ptMinTrackSize.y = frame.bottom - frame.top;
      return 0;
    }
    case WM_SIZE:
      Layout();
      return 0;
    case WM_CLOSE:
      // The run ends while every control is still there.
      logic_->Shutdown();
      Spawnlink1 = nullptr;
      // Destroys the window here instead of passing WM_CLOSE to DefWindowProcW.
      DestroyWindow(form_);
      return 0;
    case WM_DESTROY:
      // Also reached when the window is destroyed without WM_CLOSE, as from the destructor, so the
      // run ends on that path too.
      logic_->Shutdown();
      Spawnlink1 = nullptr;
      // Without QuitOnClose the thread's loop keeps running; RunMessageLoop then ends because
      // form_ becomes null.
      if (quit_on_close_) PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(form_, Message, WParam, LParam);
  }
}

LRESULT CALLBACK TForm1::FormProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == WM_NCCREATE) {
    // Takes the object from CreateWindowExW's last argument; until this runs, the user data is
    // empty and the defaults answer.
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
    form->form_ = Window;
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  // Before the form's logic exists and after the window is gone, the system's defaults answer.
  if (form == nullptr || form->logic_ == nullptr) {
    return DefWindowProcW(Window, Message, WParam, LParam);
  }
  if (Message == WM_NCDESTROY) {
    // Clearing the user data and form_ on the last message sends any later message down the
    // default path and tells RunMessageLoop and the destructor that the window is gone.
    SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    form->form_ = nullptr;
    return DefWindowProcW(Window, Message, WParam, LParam);
  }
  return form->HandleMessage(Message, WParam, LParam);
}

LRESULT CALLBACK TForm1::Edit2Proc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam,
                                   UINT_PTR Id, DWORD_PTR Form) {
  auto* form = reinterpret_cast<TForm1*>(Form);
  switch (Message) {
    case WM_GETDLGCODE: {
      // Enter reaches the field instead of the dialog keys.
      const auto* pending = reinterpret_cast<const MSG*>(LParam);
      // Starts from the edit's own code and adds DLGC_WANTALLKEYS only for an Enter key-down, so
      // Tab still moves the focus.
      LRESULT code = DefSubclassProc(Window, Message, WParam, LParam);
      if (pending != nullptr && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN) {
        code |= DLGC_WANTALLKEYS;
      }
      return code;
    }
    case WM_CHAR: {
      char32_t key = static_cast<char32_t>(WParam);
      // The logic may change the character or set it to 0 to swallow it; a nonzero key goes on to
      // the edit as the logic left it.
      form->logic_->Edit2KeyPress(key);
      if (key == 0) return 0;
      return DefSubclassProc(Window, Message, static_cast<WPARAM>(key), LParam);
    }
    case WM_NCDESTROY:
      // Removed with the ID it was installed under.
      RemoveWindowSubclass(Window, &TForm1::Edit2Proc, Id);
      break;
    default:
      break;
  }
  return DefSubclassProc(Window, Message, WParam, LParam);
}

}  // namespace spawnlink::demo
