// Writes each of its arguments (not its own name) on a line of its own, ended by CR LF, bytes
// unchanged, then exits 0.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::fwrite(argv[i], 1, std::strlen(argv[i]), stdout);
    std::fwrite("\r\n", 1, 2, stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
