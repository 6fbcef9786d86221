// Writes each of its arguments (not its own name) on a line of its own, ended by CR LF, bytes
// unchanged, then exits 0.
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // CR LF as written, not CR CR LF
#endif
  for (int i = 1; i < argc; ++i) {
    std::fwrite(argv[i], 1, std::strlen(argv[i]), stdout);
    std::fwrite("\r\n", 1, 2, stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
