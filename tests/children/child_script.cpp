// Runs a script of actions given as arguments, in order:
//   out:TEXT   write TEXT to standard output (escapes: \r \n \0 \\ \xHH), flushed
//   err:TEXT   the same on standard error
//   flood:N:L  write N lines of L bytes ('x'), each ended by CR LF, to standard output; a write
//              that fails (a reader gone, where no SIGPIPE ends the child) ends it with status 3
//   burst:N:L  the same as flood, written in one piece (held in memory whole), flushed
//   fill:N     write N bytes ('x') without any separator to standard output, flushed
//   echo       until end of input: for each input line (cut at LF) write "[LINE]" CR LF, where
//              LINE shows a CR it still holds as \r
//   read       read one input line (up to LF) and drop it; at the end of input go on
//   sleep:MS   pause
//   stamp      write the steady clock's time in ns (the system's monotonic clock, which every
//              process of the machine shares) and CR LF to standard output, flushed
//   heap:MB    take MB MiB of memory and touch every page of it, held until the end
//   spin:MS    keep the CPU busy until the child has used MS ms of CPU time
//   hang       pause for ever without reading input
//   close-in   close standard input
//   exit:N     end with status N (at the end of the script: 0)
//   crash      write through a null pointer (an access violation, SIGSEGV on POSIX)
//   console    Windows: from here on, standard input and output are the console itself (CONIN$,
//              CONOUT$), whatever standard handles the child was given
//   std-kinds  Windows: write "in=K out=K err=K" CR LF on standard error, K being what each
//              standard handle is: console, pipe, file, none or other
//   debugbreak Windows: DebugBreak() with no debugger (a breakpoint exception, 0x80000003)
//   raise:HEX  Windows: raise the exception HEX where no handler of the runtime sees it (MinGW's,
//              around main, resumes a misalignment): on a thread of its own, with the system's own
//              last filter
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Where "out", "flood", "fill" and "echo" write and "echo" reads.
std::FILE* output = stdout;
std::FILE* input = stdin;

std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r')
      bytes += '\r';
    else if (c == 'n')
      bytes += '\n';
    else if (c == '0')
      bytes += '\0';
    else if (c == 'x' && i + 2 < text.size()) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      bytes += c;
  }
  return bytes;
}

void Write(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

void Echo() {
  std::string line;
  int c;
  while ((c = std::fgetc(input)) != EOF) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    std::string shown;
    for (char b : line) shown += b == '\r' ? std::string("\\r") : std::string(1, b);
    Write(output, "[" + shown + "]\r\n");
    line.clear();
  }
}

#ifdef _WIN32
const char* Kind(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) return "console";
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "file";
    default:
      return "other";
  }
}

DWORD WINAPI RaiseOnThisThread(void* code) {
  ::RaiseException(*static_cast<DWORD*>(code), 0, 0, nullptr);
  return 0;
}

// Raises `code` on a new thread and waits; the exception ends the process.
void Raise(DWORD code) {
  ::SetUnhandledExceptionFilter(nullptr);
  HANDLE thread = ::CreateThread(nullptr, 0, RaiseOnThisThread, &code, 0, nullptr);
  if (thread != nullptr) ::WaitForSingleObject(thread, INFINITE);
}

// A stream on the console's `name` (CONIN$ or CONOUT$), in binary mode; null when there is none.
// Console handles need both read and write access.
std::FILE* ConsoleStream(const char* name, const char* mode) {
  HANDLE handle =
      ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  return fd < 0 ? nullptr : _fdopen(fd, mode);
}
#endif

// The CPU time this process has used, in ms (Windows' clock() tells wall time instead).
double CpuMs() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) / 10000.0;
#else
  return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  for (int i = 1; i < argc; ++i) {
    const std::string action = argv[i];
    const std::size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : action.substr(colon + 1);
    if (verb == "out") {
      Write(output, Unescape(arg));
    } else if (verb == "err") {
      Write(stderr, Unescape(arg));
    } else if (verb == "flood") {
      const std::size_t sep = arg.find(':');
      const long count = std::stol(arg.substr(0, sep));
      const std::string line = std::string(std::stoul(arg.substr(sep + 1)), 'x') + "\r\n";
      for (long n = 0; n < count; ++n) {
        if (std::fwrite(line.data(), 1, line.size(), output) != line.size()) return 3;
      }
      if (std::fflush(output) != 0) return 3;
    } else if (verb == "burst") {
      const std::size_t sep = arg.find(':');
      const long count = std::stol(arg.substr(0, sep));
      const std::string line = std::string(std::stoul(arg.substr(sep + 1)), 'x') + "\r\n";
      std::string all;
      for (long n = 0; n < count; ++n) all += line;
      std::fflush(output);
      std::fwrite(all.data(), 1, all.size(), output);
      std::fflush(output);
    } else if (verb == "fill") {
      const std::string block(64 * 1024, 'x');
      for (unsigned long left = std::stoul(arg); left > 0;) {
        const std::size_t piece = left < block.size() ? left : block.size();
        std::fwrite(block.data(), 1, piece, output);
        left -= piece;
      }
      std::fflush(output);
    } else if (verb == "echo") {
      Echo();
    } else if (verb == "read") {
      for (int c = std::fgetc(input); c != EOF && c != '\n';) c = std::fgetc(input);
    } else if (verb == "stamp") {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      Write(output,
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) +
                "\r\n");
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(arg)));
    } else if (verb == "heap") {
      // Held to the end: the system frees it as the child exits, which makes that exit last.
      const std::size_t bytes = std::stoul(arg) << 20;
      char* heap = static_cast<char*>(std::malloc(bytes));
      for (std::size_t at = 0; heap != nullptr && at < bytes; at += 4096) heap[at] = 1;
    } else if (verb == "spin") {
      // Mostly arithmetic, the CPU time read now and then: the time goes to user mode.
      const double until = CpuMs() + std::stod(arg);
      volatile unsigned long turns = 0;
      while (CpuMs() < until) {
        for (int i = 0; i < 1000000; ++i) turns = turns + 1;
      }
    } else if (verb == "hang") {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (verb == "close-in") {
      std::fclose(input);
    } else if (verb == "crash") {
      volatile int* nowhere = nullptr;
      *nowhere = 1;
#ifdef _WIN32
    } else if (verb == "console") {
      input = ConsoleStream("CONIN$", "rb");
      output = ConsoleStream("CONOUT$", "wb");
      if (input == nullptr || output == nullptr) {
        std::fprintf(stderr, "child-script: no console\n");
        return 101;
      }
    } else if (verb == "std-kinds") {
      Write(stderr, std::string("in=") + Kind(STD_INPUT_HANDLE) + " out=" +
                        Kind(STD_OUTPUT_HANDLE) + " err=" + Kind(STD_ERROR_HANDLE) + "\r\n");
    } else if (verb == "debugbreak") {
      ::DebugBreak();
    } else if (verb == "raise") {
      Raise(static_cast<DWORD>(std::stoul(arg, nullptr, 16)));
#endif
    } else if (verb == "exit") {
      std::exit(std::stoi(arg));
    } else {
      std::fprintf(stderr, "child-script: unknown action %s\n", action.c_str());
      return 100;
    }
  }
  return 0;
}
