// Starts a grandchild (this program with "sleep"), writes its process id on standard output, CR LF
// ended, and then:
//   child-tree wait   waits for ever (the grandchild inherits nothing)
//   child-tree exit   exits with 4 at once, leaving the grandchild holding its standard handles
//   child-tree sleep  (the grandchild) sleeps for a minute
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // CR LF written as given, not as CR CR LF
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "sleep") {
    ::Sleep(60000);
    return 0;
  }
  char self[MAX_PATH];
  if (::GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) return 2;
  std::string line = std::string("\"") + self + "\" sleep";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  const bool hold = mode == "exit";
  if (hold) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION created{};
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, hold ? TRUE : FALSE, 0, nullptr,
                        nullptr, &startup, &created)) {
    return 3;
  }
  ::CloseHandle(created.hThread);
  ::CloseHandle(created.hProcess);
  std::printf("%lu\r\n", created.dwProcessId);
  std::fflush(stdout);
  if (hold) return 4;
  ::Sleep(INFINITE);
  return 0;
}
