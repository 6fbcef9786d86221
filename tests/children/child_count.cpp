// Reads its standard input to the end and writes "BYTES LINES HASH" and LF on standard output:
// how many bytes and LF-ended lines it read and their FNV-1a hash (64 bits, hex). Then ends with
// the status given as its one argument (0 without one): a test sees that every byte of its input
// reached it, and that the run reports the child's own exit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  std::uint64_t hash = 14695981039346656037ull;
  static unsigned char buffer[64 * 1024];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    for (std::size_t i = 0; i < got; ++i) {
      hash = (hash ^ buffer[i]) * 1099511628211ull;
      if (buffer[i] == '\n') ++lines;
    }
    bytes += got;
  }
  std::printf("%llu %llu %016llx\n", static_cast<unsigned long long>(bytes),
              static_cast<unsigned long long>(lines), static_cast<unsigned long long>(hash));
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
