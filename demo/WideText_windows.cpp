/*
 * Converts text between the window's UTF-16 and byte strings: UTF-8 for the form's own captions
 * and the ANSI code page for what the runner sends and receives. Each conversion first asks the
 * API for the needed length with no buffer, then converts into a buffer of that size. Empty input,
 * or input longer than INT_MAX, yields an empty result.
 */
#include "WideText_windows.h"

#include <climits>

namespace spawnlink::demo {

namespace {

std::wstring Widen(UINT code_page, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return std::wstring();
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  // A failed conversion reports length 0, so the result is then empty.
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, text.data(), length);
  return text;
}

}  // namespace

std::wstring WideOfUtf8(std::string_view Text) {
  return Widen(CP_UTF8, Text);
}

std::wstring WideOfAnsi(std::string_view Bytes) {
  return Widen(CP_ACP, Bytes);
}

String AnsiOfWide(std::wstring_view Text) {
  if (Text.empty() || Text.size() > INT_MAX) return String();
  const int size = static_cast<int>(Text.size());
  const int length =
      WideCharToMultiByte(CP_ACP, 0, Text.data(), size, nullptr, 0, nullptr, nullptr);
  String bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, Text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::wstring WindowText(HWND Window) {
  const int length = GetWindowTextLengthW(Window);
  if (length <= 0) return std::wstring();
  // One extra slot for the terminator GetWindowTextW writes; the resize then keeps only what was
  // copied, which can be shorter than the reported length.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(Window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

}  // namespace spawnlink::demo
