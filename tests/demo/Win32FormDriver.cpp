/*
 * Drives a Win32 TForm1 the way a user's input reaches it: text set into edits, buttons clicked
 * with BM_CLICK, and keys posted as key-down and key-up. Every wait goes through
 * PumpMessagesUntil, which runs the thread's message loop until a condition holds or a deadline
 * passes. The driver owns the form through a unique_ptr. The waits and GetText read its panes and
 * runner through that pointer, so they need the form to still exist after DestroyForm. Two helpers
 * sit alongside: UTF-8 narrowing of wide text, and mapping a control's rectangle into an
 * ancestor's client coordinates.
 */
#include "Win32FormDriver.h"

#include <algorithm>
#include <chrono>

#include <spawnlink/EventText.h>

#include "WideText_windows.h"

namespace spawnlink::testing {

bool PumpMessagesUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    MSG message;
    // All queued messages are drained before done is tested, so the condition sees the effect of
    // everything already posted.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      HWND form = GetAncestor(message.hwnd, GA_ROOT);
      // Routing through IsDialogMessageW on the top-level window gives Tab, Enter and Escape their
      // dialog meaning. Messages with no root window, or not taken as dialog keys, are dispatched
      // normally.
      if (form == nullptr || !IsDialogMessageW(form, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    // Because done is tested before the deadline, a condition that holds after the first drain
    // returns true even with a timeout of 0.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Sleeps at most 20 ms, or until input arrives, so the loop neither spins nor lets the
    // deadline check lag far behind.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

std::string Narrow(const std::wstring& text) {
  // The first call, with no buffer, returns the byte count. The second fills exactly that many
  // bytes. A failed count gives 0 and an empty string.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length,
                      nullptr, nullptr);
  return bytes;
}

Win32FormDriver::Win32FormDriver() : form_(std::make_unique<demo::TForm1>()) {
  form_->Show();
  // The condition never holds, so this pumps for the full 50 ms and lets the window's creation and
  // first paint messages run before a test acts.
  PumpMessagesUntil([] { return false; }, 50);
}

Win32FormDriver::~Win32FormDriver() = default;

void Win32FormDriver::Start(const std::wstring& program, const std::wstring& arguments) {
  SetWindowTextW(form_->Edit1, program.c_str());
  SetWindowTextW(form_->Edit3, arguments.c_str());
  Click(form_->Button1);
}

void Win32FormDriver::Click(HWND button) {
  SendMessageW(button, BM_CLICK, 0, 0);
}

void Win32FormDriver::PressKey(HWND control, UINT virtual_key) {
  const UINT scan = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC);
  PostMessageW(control, WM_KEYDOWN, virtual_key, static_cast<LPARAM>(1 | (scan << 16)));
  // lParam carries a repeat count of 1 and the scan code in bits 16-23. Key-up also sets bit 30
  // (the key was down) and bit 31 (the key is being released).
  PostMessageW(control, WM_KEYUP, virtual_key,
               static_cast<LPARAM>(1 | (scan << 16) | (1u << 30) | (1u << 31)));
  // Both messages are posted rather than sent, so they only take effect during this 30 ms pump,
  // through IsDialogMessageW like real keys.
  PumpMessagesUntil([] { return false; }, 30);
}

bool Win32FormDriver::WaitMemo1Count(std::size_t count, int timeout_ms) {
  return PumpMessagesUntil([&] { return form_->Memo1.LineCount() >= count; }, timeout_ms);
}

bool Win32FormDriver::WaitMemo2Count(std::size_t count, int timeout_ms) {
  return PumpMessagesUntil([&] { return form_->Memo2.LineCount() >= count; }, timeout_ms);
}

bool Win32FormDriver::WaitMemo1Has(const std::wstring& line, int timeout_ms) {
  return PumpMessagesUntil(
      [&] {
        const auto lines = Memo1();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
      },
      timeout_ms);
}

bool Win32FormDriver::WaitRunEnded(int timeout_ms) {
  return PumpMessagesUntil(
      [&] {
        // The run counts as ended only when the runner reports no run, the form has left its
        // running look, and Memo1's last line starts with "Exit[".
        if (form_->Spawnlink1->IsRunning() || form_->ShowsRunningLook()) return false;
        const std::size_t count = form_->Memo1.LineCount();
        return count > 0 && form_->Memo1.LineText(count - 1).starts_with(L"Exit[");
      },
      timeout_ms);
}

std::wstring Win32FormDriver::GetText(const std::wstring& text) const {
  // Uses the process id of the runner's last child, converting the text to the narrow form
  // GetTextLine takes and the result back to wide.
  return demo::WideOfAnsi(GetTextLine(form_->Spawnlink1->dwProcessID(), demo::AnsiOfWide(text)));
}

RECT PlaceIn(HWND control, HWND ancestor) {
  RECT place{};
  GetWindowRect(control, &place);
  // A null source window means the RECT holds screen coordinates; treated as two POINTs, both
  // corners move into the ancestor's client area.
  MapWindowPoints(nullptr, ancestor, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

}  // namespace spawnlink::testing
