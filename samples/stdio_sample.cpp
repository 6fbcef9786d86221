// stdio.exe: a small console program to talk to through its standard streams.
//
// On start it greets once on standard output and once on standard error. Then, for each input line
// (ended by LF, a CR before it dropped):
//   err TEXT   writes TEXT to standard error
//   exit N     ends the program with exit code N (N a decimal integer)
//   anything   else is echoed to standard output
// The end of input ends it with exit code 0. Every line written ends with CR LF and is flushed at
// once, so that a reader sees it as soon as it is written.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

void WriteLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fwrite("\r\n", 1, 2, stream);
  std::fflush(stream);
}

// The code of an "exit N" line, or nothing when the line is not one.
std::optional<int> ExitCodeOf(std::string_view line) {
  constexpr std::string_view kExit = "exit ";
  if (!line.starts_with(kExit)) return std::nullopt;
  const std::string_view number = line.substr(kExit.size());
  int code = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), code);
  if (error != std::errc() || end != number.data() + number.size() || number.empty()) {
    return std::nullopt;
  }
  return code;
}

}  // namespace

int main() {
#ifdef _WIN32
  // Bytes pass unchanged: no LF to CR LF translation, no Ctrl-Z as end of input.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  WriteLine(stdout, "stdio.exe started: this line is on standard output");
  WriteLine(stderr, "stdio.exe started: this line is on standard error");

  constexpr std::string_view kErr = "err ";
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view text = line;
    if (text.starts_with(kErr)) {
      WriteLine(stderr, text.substr(kErr.size()));
    } else if (const std::optional<int> code = ExitCodeOf(text)) {
      std::exit(*code);
    } else {
      WriteLine(stdout, text);
    }
  }
  return 0;
}
