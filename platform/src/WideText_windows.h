#pragma once
// Text between the component's bytes and the system's UTF-16: the component's strings are in the
// active code page (the ANSI one: 932 in a Japanese system, 65001 in a UTF-8 process); the
// system's own (environment, paths it gives) are kept in UTF-8 while they are worked on, so that
// no character is lost on the way. Windows only.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace spawnlink::os {

// `text` in `code_page` as UTF-16; nothing when it is not valid text in that code page.
inline std::optional<std::wstring> ToWide(std::string_view text, UINT code_page = CP_ACP) {
  std::wstring wide;
  if (text.empty()) return wide;
  const int size = static_cast<int>(text.size());
  const int length =
      ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  wide.resize(static_cast<std::size_t>(length));
  ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

// `text` as UTF-8 (an unpaired surrogate becomes U+FFFD).
inline std::string ToUtf8(std::wstring_view text) {
  std::string narrow;
  if (text.empty()) return narrow;
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return narrow;
  narrow.resize(static_cast<std::size_t>(length));
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace spawnlink::os
