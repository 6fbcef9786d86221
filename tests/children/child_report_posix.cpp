// Reports on standard output what the child was given, one "name=value" line each, CR LF ended:
//   fds      the open descriptors, ascending
//   mask     "empty" or the blocked signals
//   handlers "default" or the signals whose disposition is not the default
//   leader   "yes" when the process leads its own session and process group
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

int main() {
  std::set<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != own) fds.insert(fd);
    }
    closedir(dir);
  }
  std::string fd_list;
  for (int fd : fds) fd_list += (fd_list.empty() ? "" : ",") + std::to_string(fd);

  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  std::string blocked, handled;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&mask, sig) == 1) blocked += (blocked.empty() ? "" : ",") + std::to_string(sig);
    struct sigaction action {};
    if (sig != SIGKILL && sig != SIGSTOP && sigaction(sig, nullptr, &action) == 0 &&
        action.sa_handler != SIG_DFL) {
      handled += (handled.empty() ? "" : ",") + std::to_string(sig);
    }
  }
  const bool leader = getsid(0) == getpid() && getpgrp() == getpid();
  std::printf("fds=%s\r\nmask=%s\r\nhandlers=%s\r\nleader=%s\r\n", fd_list.c_str(),
              blocked.empty() ? "empty" : blocked.c_str(),
              handled.empty() ? "default" : handled.c_str(), leader ? "yes" : "no");
  return 0;
}
