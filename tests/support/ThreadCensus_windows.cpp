// The threads of this process on Windows: a snapshot of the system's threads (Toolhelp), each
// name asked for with GetThreadDescription (found at run time, as the names are given).
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <functional>
#include <string>

#include "ThreadCensus.h"

namespace spawnlink::testing {
namespace {

using GetDescriptionCall = HRESULT(WINAPI*)(HANDLE, PWSTR*);

GetDescriptionCall GetDescription() {
  HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  FARPROC found = ::GetProcAddress(kernel32, "GetThreadDescription");
  return reinterpret_cast<GetDescriptionCall>(reinterpret_cast<void (*)()>(found));
}

// Calls `each` with the id of every thread of this process.
void ForEachThread(const std::function<void(DWORD)>& each) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Thread32First(snapshot, &entry); more;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) each(entry.th32ThreadID);
  }
  ::CloseHandle(snapshot);
}

}  // namespace

std::size_t ThreadCount() {
  std::size_t count = 0;
  ForEachThread([&](DWORD) { ++count; });
  return count;
}

std::size_t ThreadsNamed(const std::string& name) {
  const GetDescriptionCall describe = GetDescription();
  if (describe == nullptr) return 0;
  const std::wstring wanted(name.begin(), name.end());
  std::size_t count = 0;
  ForEachThread([&](DWORD id) {
    HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (thread == nullptr) return;
    PWSTR description = nullptr;
    if (SUCCEEDED(describe(thread, &description)) && description != nullptr) {
      if (wanted == description) ++count;
      ::LocalFree(description);
    }
    ::CloseHandle(thread);
  });
  return count;
}

}  // namespace spawnlink::testing
