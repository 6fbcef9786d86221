#pragma once
// Drives a shown Win32 TForm1 with window messages, as a user's input reaches it, and waits,
// with a deadline, for what it shows while running the thread's message loop.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SpawnlinkDemoMain_windows.h"

namespace spawnlink::testing {

// Runs the message loop (as the program's does) until `done` holds or `timeout_ms` passed;
// true when it holds.
bool PumpMessagesUntil(const std::function<bool()>& done, int timeout_ms = 10000);

// The list of a window's texts, for readable failures.
std::string Narrow(const std::wstring& text);

class Win32FormDriver {
 public:
  Win32FormDriver();
  ~Win32FormDriver();

  demo::TForm1& form() { return *form_; }
  // Destroys the window object now (as closing the program does).
  void DestroyForm() { form_.reset(); }

  std::vector<std::wstring> Memo1() const { return form_->Memo1.Lines(); }
  std::vector<std::wstring> Memo2() const { return form_->Memo2.Lines(); }

  // Types the program and its arguments and clicks "実行".
  void Start(const std::wstring& program, const std::wstring& arguments = L"");
  // A click on a button, as the button reports it (BM_CLICK).
  void Click(HWND button);
  // A key pressed in a control: its key-down (and the character it makes) go through the
  // message loop, dialog keys first.
  void PressKey(HWND control, UINT virtual_key);

  bool WaitMemo1Count(std::size_t count, int timeout_ms = 10000);
  bool WaitMemo2Count(std::size_t count, int timeout_ms = 10000);
  bool WaitMemo1Has(const std::wstring& line, int timeout_ms = 10000);
  // Until the runner has ended its run and the window shows it.
  bool WaitRunEnded(int timeout_ms = 10000);

  // "GetText[PrcessID:<id of the last child>]: " + text
  std::wstring GetText(const std::wstring& text) const;

 private:
  std::unique_ptr<demo::TForm1> form_;
};

// A control's place relative to the client area of `ancestor`.
RECT PlaceIn(HWND control, HWND ancestor);

}  // namespace spawnlink::testing
