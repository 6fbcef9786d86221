// Reports where it runs and what its environment holds, one line each, LF ended:
//   cwd=<its working folder>
//   <NAME>=<value>, or <NAME> unset, for each NAME given as an argument
#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  std::printf("cwd=%s\n", error ? "?" : cwd.string().c_str());
  for (int i = 1; i < argc; ++i) {
    if (const char* value = std::getenv(argv[i])) {
      std::printf("%s=%s\n", argv[i], value);
    } else {
      std::printf("%s unset\n", argv[i]);
    }
  }
  return 0;
}
