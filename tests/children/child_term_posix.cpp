// Answers SIGTERM as its argument says, after writing "ready" (its handling is in place by then):
//   trap     write "last words" to standard output and exit with status 3
//   ignore   carry on; only SIGKILL ends it
//   default  leave SIGTERM at its default, so that it ends the child
// Then it waits for ever.
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

void Trapped(int) {
  static const char kLast[] = "last words\n";
  (void)::write(1, kLast, sizeof kLast - 1);
  ::_exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction action {};
  if (argc > 1 && std::strcmp(argv[1], "ignore") == 0) {
    action.sa_handler = SIG_IGN;
  } else if (argc > 1 && std::strcmp(argv[1], "default") == 0) {
    action.sa_handler = SIG_DFL;
  } else {
    action.sa_handler = Trapped;
  }
  ::sigaction(SIGTERM, &action, nullptr);
  static const char kReady[] = "ready\n";
  (void)::write(1, kReady, sizeof kReady - 1);
  for (;;) ::pause();
}
