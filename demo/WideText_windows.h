#pragma once
// Texts between the window's UTF-16 controls and the runner's byte strings: captions are UTF-8
// in the code, the runner's texts are in the system's code page (CP_ACP), as the child sees them.
#include <windows.h>

#include <string>
#include <string_view>

#include <spawnlink/String.h>

namespace spawnlink::demo {

std::wstring WideOfUtf8(std::string_view Text);
// Bytes that are no character of the code page show as U+FFFD or the system's stand-in.
std::wstring WideOfAnsi(std::string_view Bytes);
// Characters that the code page lacks become its default character.
String AnsiOfWide(std::wstring_view Text);
// The caption or text of a window.
std::wstring WindowText(HWND Window);

}  // namespace spawnlink::demo
