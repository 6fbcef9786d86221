// The Win32 window as built: controls, parents, places, captions, tab order, font, the runner's
// settings, the file dialog's set-up and the program's resources (version record, manifest).
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BinFolder.h"
#include "FormGeometry.h"
#include "WideText_windows.h"
#include "Win32FormDriver.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

// Formats a rectangle as "left,top widthxheight" so that a failed comparison prints place and size
// readably; for example, RECT{2, 14, 686, 205} prints as "2,14 684x191".
std::string Show(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// Turns left, top, width and height into RECT's corner form; for example, Rect(2, 14, 684, 191)
// gets right 686 and bottom 205.
RECT Rect(int left, int top, int width, int height) {
  return RECT{left, top, left + width, top + height};
}

// The rectangle of the form's control `name` (FormGeometry.h).
RECT RectOf(std::string_view name) {
  const TControlRect& control = FormControl(name);
  // FormControl gives left, top, width and height, which become a RECT here so they compare
  // through Show with what PlaceIn measures.
  return Rect(control.Left, control.Top, control.Width, control.Height);
}

TEST(Win32FormView, WindowPlaceClientSizeAndCaption) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  ASSERT_EQ(form.Dpi(), 96) << "the places below are the form's at 96 pixels per inch";
  RECT outer{};
  // GetWindowRect gives the outer frame in screen coordinates, which is what kFormLeft and
  // kFormTop are checked against. GetClientRect below starts at 0,0, so its right and bottom are
  // the client width and height.
  GetWindowRect(form.Handle(), &outer);
  EXPECT_EQ(outer.left, kFormLeft);
  EXPECT_EQ(outer.top, kFormTop);
  RECT client{};
  GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, kFormClientWidth);
  EXPECT_EQ(client.bottom, kFormClientHeight);
  EXPECT_EQ(WindowText(form.Handle()), L"Form1");
  EXPECT_TRUE(IsWindowVisible(form.Handle()));
}

TEST(Win32FormView, PanelOnTopErrorBoxAtTheBottomOutputBoxTakesTheRest) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  const HWND window = form.Handle();
  EXPECT_EQ(Show(PlaceIn(form.Panel1, window)), Show(RectOf("Panel1")));
  EXPECT_EQ(Show(PlaceIn(form.GroupBox1, window)), Show(RectOf("GroupBox1")));
  EXPECT_EQ(Show(PlaceIn(form.GroupBox2, window)), Show(RectOf("GroupBox2")));
  // Each memo sits inside its group box, 2 pixels from the side and 14 from the top.
  EXPECT_EQ(Show(PlaceIn(form.Memo1.Handle(), form.GroupBox1)), Show(Rect(2, 14, 684, 191)));
  EXPECT_EQ(Show(PlaceIn(form.Memo2.Handle(), form.GroupBox2)), Show(Rect(2, 14, 684, 165)));

  // Growing the window grows the output pane only.
  RECT frame{0, 0, 800, 600};
  // Turns the wanted 800x600 client area into the outer frame size for the window's current
  // styles, with no menu. Sizing the window to that frame makes the client area exactly 800x600,
  // which is checked below.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER);
  // The predicate never holds, so the message loop runs for the whole 50 it is given, and the
  // resize's layout messages are handled before anything is measured.
  PumpMessagesUntil([] { return false; }, 50);
  RECT client{};
  GetClientRect(window, &client);
  ASSERT_EQ(Show(client), Show(Rect(0, 0, 800, 600)));
  // The panel keeps its height of 65 along the top, and GroupBox2 keeps its height of 181 at the
  // bottom (600 − 181 = 419). GroupBox1 fills the space between them (419 − 65 = 354).
  EXPECT_EQ(Show(PlaceIn(form.Panel1, window)), Show(Rect(0, 0, 800, 65)));
  EXPECT_EQ(Show(PlaceIn(form.GroupBox1, window)), Show(Rect(0, 65, 800, 354)));
  EXPECT_EQ(Show(PlaceIn(form.GroupBox2, window)), Show(Rect(0, 419, 800, 181)));
  // The memos keep their 2-pixel sides (800 − 2 − 2 = 796). Memo1 takes the new height (354 − 14 −
  // 2 = 338), while Memo2 stays at 165.
  EXPECT_EQ(Show(PlaceIn(form.Memo1.Handle(), form.GroupBox1)), Show(Rect(2, 14, 796, 338)));
  EXPECT_EQ(Show(PlaceIn(form.Memo2.Handle(), form.GroupBox2)), Show(Rect(2, 14, 796, 165)));
}

TEST(Win32FormView, ControlsParentsPlacesAndCaptions) {
  // One row of the table below: a control, the parent it must have, its rectangle in that parent's
  // coordinates, and its caption.
  struct Place {
    HWND control;
    HWND parent;
    RECT rect;
    const wchar_t* caption;  // nullptr: none checked
  };
  Win32FormDriver driver;
  TForm1& form = driver.form();
  const Place places[] = {
      {form.Edit1, form.Panel1, RectOf("Edit1"), L"stdio.exe"},
      {form.Edit2, form.Panel1, RectOf("Edit2"), L""},
      {form.Button1, form.Panel1, RectOf("Button1"), L"実行"},
      {form.Button2, form.Panel1, RectOf("Button2"), L"開く"},
      {form.Button3, form.Panel1, RectOf("Button3"), L"送信"},
      {form.Button4, form.Panel1, RectOf("Button4"), L"終了"},
      {form.Edit3, form.Panel1, RectOf("Edit3"), L""},
      {form.GroupBox1, form.Handle(), RectOf("GroupBox1"), L"StdOut(標準出力)"},
      {form.GroupBox2, form.Handle(), RectOf("GroupBox2"), L"ErrOut(エラー出力)"},
      {form.Memo1.Handle(), form.GroupBox1, Rect(2, 14, 684, 191), nullptr},
      {form.Memo2.Handle(), form.GroupBox2, Rect(2, 14, 684, 165), nullptr},
      {form.Panel1, form.Handle(), RectOf("Panel1"), nullptr},
  };
  for (const Place& p : places) {
    // Tags each failure with the control's ID, so a failing row of the table can be told apart
    // from the others.
    SCOPED_TRACE(GetDlgCtrlID(p.control));
    EXPECT_EQ(GetParent(p.control), p.parent);
    EXPECT_EQ(Show(PlaceIn(p.control, p.parent)), Show(p.rect));
    if (p.caption != nullptr) {
      // Both sides go through Narrow, so a mismatch in a Japanese caption is reported as narrow
      // text.
      EXPECT_EQ(Narrow(WindowText(p.control)), Narrow(p.caption));
    }
  }
  // Labels keep their place and height and size themselves to their captions.
  const struct {
    HWND label;
    const wchar_t* caption;
    int left, top;
  } labels[] = {{form.Label1, L"ファイル", FormControl("Label1").Left, FormControl("Label1").Top},
                {form.Label2, L"コマンド", FormControl("Label2").Left, FormControl("Label2").Top}};
  for (const auto& l : labels) {
    EXPECT_EQ(GetParent(l.label), form.Panel1);
    EXPECT_EQ(WindowText(l.label), l.caption);
    const RECT place = PlaceIn(l.label, form.Panel1);
    EXPECT_EQ(place.left, l.left);
    EXPECT_EQ(place.top, l.top);
    // The height matches the 12-pixel font. The width is only bounded from below, because it
    // depends on the glyphs of the face the font is realised with.
    EXPECT_EQ(place.bottom - place.top, 12);
    EXPECT_GT(place.right - place.left, 20);
  }
  // The panes: read-only, with a vertical scroll bar, in the tab order.
  for (HWND memo : {form.Memo1.Handle(), form.Memo2.Handle()}) {
    const LONG_PTR style = GetWindowLongPtrW(memo, GWL_STYLE);
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_TRUE(style & WS_TABSTOP);
  }
  // The list: at its place; the system sizes a closed list's height for its font (22 pixels
  // under Wine for the 12-pixel font, where the form asks for 20).
  const RECT list = PlaceIn(form.ComboBox1, form.Panel1);
  // Only the top 20 pixels are compared with the form's rectangle, so the list's left, top and
  // width are checked exactly while its height is checked separately.
  EXPECT_EQ(Show(RECT{list.left, list.top, list.right, list.top + 20}), Show(RectOf("ComboBox1")));
  EXPECT_GE(list.bottom - list.top, 20);
  EXPECT_LE(list.bottom - list.top, 22);
  // Drop-down only, its seven items, item 0 (CR LF, Windows' line end) chosen.
  EXPECT_EQ(GetWindowLongPtrW(form.ComboBox1, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
  const wchar_t* items[] = {L"CRLF", L"LF", L"CR", L"LFCR", L"LFLF", L"CRLFOrLF", L"AnyLineEnd"};
  ASSERT_EQ(SendMessageW(form.ComboBox1, CB_GETCOUNT, 0, 0), 7);
  for (int i = 0; i < 7; ++i) {
    // CB_GETLBTEXT takes no buffer size, so this buffer must hold the longest item: "AnyLineEnd"
    // is 10 characters plus the terminator.
    wchar_t text[16] = {};
    SendMessageW(form.ComboBox1, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::wstring(text), items[i]);
  }
  // Index 0 is "CRLF", the first item.
  EXPECT_EQ(SendMessageW(form.ComboBox1, CB_GETCURSEL, 0, 0), 0);
}

TEST(Win32FormView, TabOrder) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  const std::vector<HWND> expected = {
      form.Memo1.Handle(), form.Memo2.Handle(), form.Edit1,   form.Edit2, form.Button1,
      form.Button2,        form.Button3,        form.Button4, form.Edit3, form.ComboBox1};
  std::vector<HWND> chain;
  // The walk starts at Memo1, the first control in the expected order.
  HWND control = form.Memo1.Handle();
  do {
    chain.push_back(control);
    // With FALSE, GetNextDlgTabItem gives the next control after this one that has WS_TABSTOP, and
    // it wraps around at the end.
    control = GetNextDlgTabItem(form.Handle(), control, FALSE);
  } while (control != nullptr && control != form.Memo1.Handle() && chain.size() <= expected.size());
  // IDs are compared instead of handles so that a failure prints readable numbers.
  std::vector<int> ids, expected_ids;
  for (HWND c : chain) ids.push_back(GetDlgCtrlID(c));
  for (HWND c : expected) expected_ids.push_back(GetDlgCtrlID(c));
  EXPECT_EQ(ids, expected_ids);
}

TEST(Win32FormView, FontIsTheFormsAndRendersEveryCaption) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  LOGFONTW font{};
  // GetObjectW returns the number of bytes it filled in; a full LOGFONTW shows the handle is a
  // font.
  ASSERT_EQ(GetObjectW(form.Font(), sizeof(font), &font), static_cast<int>(sizeof(font)));
  // A negative lfHeight gives the character height rather than the cell height: 12 pixels.
  EXPECT_EQ(font.lfHeight, -12);
  EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(std::wstring(font.lfFaceName), L"ＭＳ Ｐゴシック");
  EXPECT_EQ(font.lfWeight, FW_NORMAL);
  EXPECT_FALSE(font.lfItalic || font.lfUnderline || font.lfStrikeOut);
  for (HWND control : {form.Label1, form.Label2, form.Edit1, form.Edit2, form.Button1, form.Button2,
                       form.Button3, form.Button4, form.Edit3, form.ComboBox1, form.GroupBox1,
                       form.GroupBox2, form.Memo1.Handle(), form.Memo2.Handle()}) {
    // WM_GETFONT returns the font a control draws with; every control listed must use the form's
    // single font handle.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), form.Font())
        << GetDlgCtrlID(control);
  }
  // Every character of every caption has a glyph in the face the font is realised with (Latin
  // letters included: a face that only maps the Japanese ones draws them as boxes).
  const std::wstring captions[] = {L"ファイル",
                                   L"コマンド",
                                   L"実行",
                                   L"中断",
                                   L"開く",
                                   L"送信",
                                   L"終了",
                                   L"StdOut(標準出力)",
                                   L"ErrOut(エラー出力)",
                                   L"Form1",
                                   L"GetText[PrcessID:0123456789]: Exit[ExitCode:-]"};
  // Selecting the font into a device context realises it, and GetTextFaceW then gives the face
  // actually used, which can differ from the one asked for. That face is named in the failure
  // message.
  HDC dc = GetDC(form.Handle());
  HGDIOBJ before = SelectObject(dc, form.Font());
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  for (const std::wstring& caption : captions) {
    std::vector<WORD> glyphs(caption.size());
    // With GGI_MARK_NONEXISTING_GLYPHS, a character the face lacks comes back as 0xFFFF instead of
    // the default glyph's index.
    ASSERT_NE(GetGlyphIndicesW(dc, caption.c_str(), static_cast<int>(caption.size()), glyphs.data(),
                               GGI_MARK_NONEXISTING_GLYPHS),
              GDI_ERROR);
    for (std::size_t i = 0; i < caption.size(); ++i) {
      EXPECT_NE(glyphs[i], 0xFFFF) << Narrow(caption) << " U+" << std::hex
                                   << static_cast<unsigned>(caption[i]) << " in " << Narrow(face);
    }
  }
  // The old font is put back before the device context is released.
  SelectObject(dc, before);
  ReleaseDC(form.Handle(), dc);
}

TEST(Win32FormView, RunnerSettingsAndFormCreate) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  TSpawnlink& runner = *form.Spawnlink1;
  EXPECT_EQ(runner.Name(), "Spawnlink1");
  EXPECT_EQ(runner.CommandLine(), "stdio.exe");
  EXPECT_EQ(runner.Option(), "");
  EXPECT_EQ(runner.GetLineFeedChar(), TLFChar::CRLF);
  // Each of the six event handlers of the runner is set.
  EXPECT_TRUE(runner.OnExecute() && runner.OnExit() && runner.OnError() && runner.OnTerminate() &&
              runner.OnGetStdOut() && runner.OnGetErrOut());
  EXPECT_EQ(WindowText(form.Edit1), L"stdio.exe");
  // Before any run, the form does not show its running state.
  EXPECT_FALSE(form.ShowsRunningLook());
  EXPECT_TRUE(IsWindowEnabled(form.ComboBox1));
}

TEST(Win32FormView, OpenDialogSetUp) {
  TOpenDialog dialog;
  TOpenDialog::Setup setup;
  // Builds the dialog's settings with no owner window and shows nothing.
  dialog.MakeSetup(nullptr, setup);
  EXPECT_EQ(std::wstring(setup.dialog.lpstrDefExt), L"exe");
  EXPECT_EQ(std::wstring(setup.dialog.lpstrFile), L"stdio.exe");
  // The file buffer holds at least MAX_PATH characters, so a chosen path fits.
  EXPECT_GE(setup.dialog.nMaxFile, static_cast<DWORD>(MAX_PATH));
  std::vector<std::wstring> entries;
  // The filter is a run of null-terminated strings, display text then pattern, ended by an empty
  // string. Each step moves past one string and its null, and the loop stops at the empty string.
  for (const wchar_t* entry = setup.dialog.lpstrFilter; *entry != L'\0';
       entry += std::wstring(entry).size() + 1) {
    entries.emplace_back(entry);
  }
  EXPECT_EQ(entries, std::vector<std::wstring>({L"アプリケーション(*.exe;*.com)", L"*.exe;*.com",
                                                L"すべてのファイル(*.*)", L"*.*"}));
  EXPECT_TRUE(setup.dialog.Flags & OFN_FILEMUSTEXIST);
}

TEST(Win32FormView, ChosenFileGoesIntoTheFieldAndTheRunner) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  const std::wstring program = WideOfAnsi(BinPath("stdio.exe"));
  // The chooser stands in for the dialog and returns the file to choose, so clicking Button2 needs
  // no user.
  form.OpenDialog1.SetChooser([&](const OPENFILENAMEW&) { return std::optional(program); });
  driver.Click(form.Button2);
  // The runner's command line is narrow text while the dialog's FileName is wide, so the two are
  // compared after AnsiOfWide.
  EXPECT_EQ(form.Spawnlink1->CommandLine(), AnsiOfWide(form.OpenDialog1.FileName));
  EXPECT_EQ(WindowText(form.Edit1), form.OpenDialog1.FileName);
  driver.Click(form.Button1);
  ASSERT_TRUE(driver.WaitMemo1Count(3));
  // This second click comes while the run is going, and the test waits until the run has ended
  // before the driver is destroyed.
  driver.Click(form.Button1);
  ASSERT_TRUE(driver.WaitRunEnded());

  // An empty result is a cancel: the field must keep its text.
  form.OpenDialog1.SetChooser([](const OPENFILENAMEW&) { return std::optional<std::wstring>(); });
  const std::wstring before = WindowText(form.Edit1);
  driver.Click(form.Button2);
  EXPECT_EQ(WindowText(form.Edit1), before);
}

// The program's own resources, read from its file.
TEST(Win32FormView, VersionRecordAndManifest) {
  const std::wstring program = WideOfAnsi(BinPath("spawnlink-demo.exe"));
  DWORD ignored = 0;
  // GetFileVersionInfoSizeW returns 0 when the file has no version record; its second argument is
  // only an out value.
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> record(size);
  ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, record.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 0));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(2, 1));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 0));
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // The length is in bytes; one language and code page pair of WORDs takes 4.
  ASSERT_GE(length, 4u);
  EXPECT_EQ(translation[0], 0x0411);
  EXPECT_EQ(translation[1], 932);
  const auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    // The string block's key is the language and then the code page, in hex: 0411 and 03A4, which
    // is 932, the pair just checked.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\041103A4\\") + name;
    if (!VerQueryValueW(record.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars)) {
      // "(none)" tells a missing entry apart from a present but empty one, which the loop below
      // requires.
      return std::wstring(L"(none)");
    }
    // The length given can include the terminator, so wcsnlen cuts the value at its first null; a
    // length of 0 gives an empty string.
    return std::wstring(value, chars > 0 ? wcsnlen(value, chars) : 0);
  };
  EXPECT_EQ(text(L"FileVersion"), L"0.0.1.2");
  EXPECT_EQ(text(L"ProductVersion"), L"1.0.0.0");
  for (const wchar_t* empty : {L"CompanyName", L"FileDescription", L"ProductName"}) {
    EXPECT_EQ(text(empty), L"") << Narrow(empty);
  }

  // LOAD_LIBRARY_AS_DATAFILE maps the file only to read its resources; none of its code runs.
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  // Resource type 24 is RT_MANIFEST, with ID 1.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const char* manifest = static_cast<const char*>(LockResource(LoadResource(module, found)));
  // The manifest is not null-terminated, so SizeofResource gives its length. It is copied before
  // FreeLibrary unmaps the module its pointer points into.
  const std::string xml(manifest, SizeofResource(module, found));
  FreeLibrary(module);
  EXPECT_NE(xml.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(xml.find("version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(xml.find(">true</dpiAware>"), std::string::npos);
}

}  // namespace
}  // namespace spawnlink::testing
