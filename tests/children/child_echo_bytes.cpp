// Reads its standard input to the end, then writes every byte it read as two lowercase hex digits,
// followed by LF, and ends with status 0: a test sees exactly what reached the child, and that its
// input ended.
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  int c;
  while ((c = std::getchar()) != EOF) std::printf("%02x", static_cast<unsigned>(c));
  std::printf("\n");
  return 0;
}
