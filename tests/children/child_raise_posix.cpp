// Ends itself with the signal whose number is its argument (default SIGTERM), after restoring the
// signal's default action, so that its parent sees a death by signal rather than an exit status.
#include <signal.h>

#include <cstdlib>

int main(int argc, char** argv) {
  const int signal_number = argc > 1 ? std::atoi(argv[1]) : SIGTERM;
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  return 1;  // only when the signal did not end the process
}
