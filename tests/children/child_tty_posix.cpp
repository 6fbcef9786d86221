// Shows what a child sees of a terminal, by the actions given as arguments, in order. Each line
// it writes ends with LF alone (a terminal adds the CR).
//   streams         "0=A 1=B 2=C" with tty, pipe or other for each of 0, 1 and 2, then
//                   "ctty=yes" or "ctty=no": whether it has a controlling terminal
//   size            the terminal's size, "COLSxROWS"
//   winch           "waiting", then waits for SIGWINCH and writes the new size
//   buffered:TEXT   TEXT and a LF through stdio, not flushed: a pipe holds it until the exit,
//                   a terminal takes it at once
//   keys            turns the terminal's line editing off (canonical mode), as a program that
//                   reads keys does, and writes "keys"
//   read            reads one line (to LF or the end of input) and writes "read:LINE"
//   cat             copies each line of its input as "cat:LINE" (an unfinished last one too)
//                   until the end of its input, then writes "end"
//   exit:N          ends with status N
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile sig_atomic_t resized = 0;

void Resized(int) {
  resized = 1;
}

const char* KindOf(int fd) {
  if (::isatty(fd)) return "tty";
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) return "pipe";
  return "other";
}

std::string Size() {
  winsize ws{};
  if (::ioctl(0, TIOCGWINSZ, &ws) != 0) return "no size";
  return std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row);
}

void Line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// One line of input without its LF; false at the end of input with nothing read.
bool ReadLine(std::string& line) {
  line.clear();
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
  return c != EOF || !line.empty();
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = Resized;
  ::sigaction(SIGWINCH, &action, nullptr);
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "streams") {
      Line(std::string("0=") + KindOf(0) + " 1=" + KindOf(1) + " 2=" + KindOf(2));
      const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      Line(tty >= 0 ? "ctty=yes" : "ctty=no");
      if (tty >= 0) ::close(tty);
    } else if (word == "size") {
      Line(Size());
    } else if (word == "winch") {
      sigset_t winch, old;
      sigemptyset(&winch);
      sigaddset(&winch, SIGWINCH);
      ::sigprocmask(SIG_BLOCK, &winch, &old);
      Line("waiting");
      while (!resized) ::sigsuspend(&old);
      ::sigprocmask(SIG_SETMASK, &old, nullptr);
      resized = 0;
      Line(Size());
    } else if (word.rfind("buffered:", 0) == 0) {
      std::printf("%s\n", word.substr(9).c_str());
    } else if (word == "keys") {
      termios modes{};
      ::tcgetattr(0, &modes);
      modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
      ::tcsetattr(0, TCSANOW, &modes);
      Line("keys");
    } else if (word == "read") {
      std::string line;
      ReadLine(line);
      Line("read:" + line);
    } else if (word == "cat") {
      std::string line;
      while (ReadLine(line)) Line("cat:" + line);
      Line("end");
    } else if (word.rfind("exit:", 0) == 0) {
      std::exit(std::atoi(word.c_str() + 5));
    } else {
      std::fprintf(stderr, "child-tty: unknown action %s\n", word.c_str());
      return 100;
    }
  }
  return 0;
}
