// Starts a program the way an odd parent would: applies its actions in order, then runs the
// program in its own place (exec, so it keeps this process's id):
//   ignore:N   set signal N to SIG_IGN        block:N   add signal N to the signal mask
//   close:FD   close descriptor FD
//   child-launch ACTION... -- PROGRAM [ARGUMENT...]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string action = argv[i];
    const std::size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const int number = colon == std::string::npos ? -1 : std::stoi(action.substr(colon + 1));
    if (verb == "ignore") {
      ::signal(number, SIG_IGN);
    } else if (verb == "block") {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, number);
      ::sigprocmask(SIG_BLOCK, &set, nullptr);
    } else if (verb == "close") {
      ::close(number);
    } else {
      std::fprintf(stderr, "child-launch: unknown action %s\n", argv[i]);
      return 100;
    }
  }
  if (i + 1 >= argc) return 100;
  ::execv(argv[i + 1], argv + i + 1);
  return 101;
}
