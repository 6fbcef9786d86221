// Reports where it runs and what its environment holds, one line each, LF ended:
//   cwd=<its working folder>
//   <NAME>=<value>, or <NAME> unset, for each NAME given as an argument
//   exe=<the path of its own program>, for the argument @exe
// On Windows the folder and the path are the system's, in the active code page.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::string Folder() {
#ifdef _WIN32
  char buffer[4096];
  const DWORD length = ::GetCurrentDirectoryA(sizeof buffer, buffer);
  return length == 0 || length >= sizeof buffer ? "?" : std::string(buffer, length);
#else
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? "?" : cwd.string();
#endif
}

std::string Program() {
  char buffer[4096];
#ifdef _WIN32
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return length == 0 || length >= sizeof buffer ? "?" : std::string(buffer, length);
#else
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return length <= 0 ? "?" : std::string(buffer, static_cast<std::size_t>(length));
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("cwd=%s\n", Folder().c_str());
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "@exe") {
      std::printf("exe=%s\n", Program().c_str());
    } else if (const char* value = std::getenv(argv[i])) {
      std::printf("%s=%s\n", argv[i], value);
    } else {
      std::printf("%s unset\n", argv[i]);
    }
  }
  return 0;
}
