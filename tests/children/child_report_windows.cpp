// Reports on standard output what the child was given, one "name=value" line each, CR LF ended:
//   line      its command line, exactly as the system handed it over
//   priority  its priority class, in hex
//   handle:N  for each argument "handle:N": "pipe" when handle N is a pipe in this process (it
//             was inherited), "none" otherwise
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // CR LF written as given, not as CR CR LF
  std::printf("line=%s\r\npriority=%lx\r\n", ::GetCommandLineA(),
              ::GetPriorityClass(::GetCurrentProcess()));
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "handle:", 7) != 0) continue;
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(std::atoll(argv[i] + 7)));
    const bool pipe = ::GetFileType(handle) == FILE_TYPE_PIPE;
    std::printf("%s=%s\r\n", argv[i], pipe ? "pipe" : "none");
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
