// Thread names on Windows: SetThreadDescription, found at run time (it exists from Windows 10
// 1607 on; Wine has it), so that an older system leaves the thread as it is. The name shows in
// debuggers and in what GetThreadDescription tells a tool about the process's threads.
#include "ThreadName.h"

#include <windows.h>

#include <string>

namespace spawnlink::detail {
namespace {

using SetDescriptionCall = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetDescriptionCall SetDescription() {
  static const SetDescriptionCall call = [] {
    HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
    if (kernel32 == nullptr) return SetDescriptionCall{};
    FARPROC found = ::GetProcAddress(kernel32, "SetThreadDescription");
    // The cast goes through a plain function type so that GCC does not warn about it.
    return reinterpret_cast<SetDescriptionCall>(reinterpret_cast<void (*)()>(found));
  }();
  return call;
}

}  // namespace

void NameCurrentThread(const char* name) noexcept {
  const SetDescriptionCall set = SetDescription();
  if (set == nullptr || name == nullptr) return;
  try {
    // Thread names are plain ASCII here.
    const std::string narrow(name);
    const std::wstring wide(narrow.begin(), narrow.end());
    set(::GetCurrentThread(), wide.c_str());
  } catch (...) {
    // No memory for the name: the thread stays unnamed.
  }
}

}  // namespace spawnlink::detail
