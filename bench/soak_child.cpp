// soak-child: the child of spawnlink-soak (POSIX).
//
//   soak-child burst OUT ERR CODE SEP [unterminated]
//       writes the lines "line 1" .. "line OUT" to standard output, then "err 1" .. "err ERR" to
//       standard error, each line ended by SEP (CRLF, LF, CR, LFLF or LFCR), each stream in one
//       write, and exits with CODE right after; `unterminated` leaves SEP off the last line of
//       each stream.
//   soak-child hold
//       writes "ready" and an LF, then sleeps; if nobody has stopped it after 30 s it exits with
//       code 3.
#include <errno.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ParseCount(const char* text, long& value) {
  const char* end = text + std::strlen(text);
  const auto [last, error] = std::from_chars(text, end, value);
  return error == std::errc() && last == end && value >= 0;
}

const char* SeparatorOf(std::string_view name) {
  if (name == "CRLF") return "\r\n";
  if (name == "LF") return "\n";
  if (name == "CR") return "\r";
  if (name == "LFLF") return "\n\n";
  if (name == "LFCR") return "\n\r";
  return nullptr;
}

std::string Lines(std::string_view prefix, long count, std::string_view separator,
                  bool unterminated) {
  std::string text;
  for (long i = 1; i <= count; ++i) {
    text += prefix;
    text += std::to_string(i);
    if (i < count || !unterminated) text += separator;
  }
  return text;
}

int Usage() {
  std::fprintf(stderr,
               "usage: soak-child burst OUT ERR CODE CRLF|LF|CR|LFLF|LFCR [unterminated]\n"
               "       soak-child hold\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "hold") {
    if (!WriteAll(1, "ready\n")) return 1;
    for (int i = 0; i < 30; ++i) ::sleep(1);
    return 3;
  }
  if ((argc != 6 && argc != 7) || std::string_view(argv[1]) != "burst") return Usage();
  long out = 0;
  long err = 0;
  long code = 0;
  const char* separator = SeparatorOf(argv[5]);
  const bool unterminated = argc == 7 && std::string_view(argv[6]) == "unterminated";
  if (!ParseCount(argv[2], out) || !ParseCount(argv[3], err) || !ParseCount(argv[4], code) ||
      code > 255 || separator == nullptr || (argc == 7 && !unterminated)) {
    return Usage();
  }
  if (!WriteAll(1, Lines("line ", out, separator, unterminated))) return 1;
  if (!WriteAll(2, Lines("err ", err, separator, unterminated))) return 1;
  return static_cast<int>(code);
}
