#pragma once
// A child process started hidden, in its own session, with its three standard streams given.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <spawnlink/PriorityClass.h>

#include "Terminal.h"
#include "UniqueHandle.h"

namespace spawnlink::os {

// The exit code a process reports while it still runs.
inline constexpr std::uint32_t kStillActive = 259;
// The exit code of a child that has ended when its status could not be had (on POSIX: another
// part of the host reaped it, or the host ignores SIGCHLD so that the system discards it).
inline constexpr std::uint32_t kExitStatusUnknown = 0xE0000002;

struct StartInfo {
  std::string_view command_line;  // program and arguments in one line
  std::uint32_t priority_class = NormalPriorityClass;
  NativeHandle std_input = kInvalidHandle;  // the child ends of its three pipes
  NativeHandle std_output = kInvalidHandle;
  NativeHandle std_error = kInvalidHandle;
  // The child's working folder; empty: the host's. A relative program path is taken from there.
  std::string_view working_directory;
  // The child's environment: the host's (or none, when not inherited), then each change in
  // order ("NAME=VALUE" sets NAME, a bare "NAME" removes it). Program lookup uses its PATH.
  bool inherit_environment = true;
  const std::vector<std::string>* environment_changes = nullptr;
  // The child and its process group die with the host, even when the host is killed: on POSIX
  // through the host-death guard (HostDeathGuard.h), on Windows through its job object, which
  // kills on close. Only the host's end counts, not that of the thread that started the child.
  bool kill_on_host_exit = true;
  // When set, the child's standard input and output are this terminal (std_input and std_output
  // are not used), its controlling terminal on POSIX. Standard error stays std_error.
  Terminal* terminal = nullptr;
};

// How a child ended, as the system reported it.
struct ExitDetail {
  bool known = false;        // false while it runs, and when its status was lost
  bool exited = false;       // it exited by itself (POSIX), or it ended at all (Windows)
  std::int32_t status = 0;   // the status it exited with
  int signal = 0;            // the signal that ended it (POSIX)
  bool core_dumped = false;  // POSIX
  // It crashed: a fault signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) on
  // POSIX, an exception status (0xC0000005 and the like) on Windows.
  bool crashed = false;
  std::uint32_t raw = 0;        // POSIX: the waitpid status; Windows: the exit code
  bool stop_requested = false;  // AskToStop or Kill was called before it ended
  // AskToStop's request (SIGTERM) was sent before it ended, so that an exit may be its answer.
  bool stop_asked = false;
  // Our stop ended it: the signal we sent (POSIX), our termination with the code we gave
  // (Windows). False for a child that exited by itself, also one whose exit crossed our stop.
  bool ended_by_stop = false;
  // What the child cost, when `usage_known`: its CPU time in user and in system mode, and its
  // peak resident memory in bytes. POSIX: the child's and its waited-for descendants' (rusage at
  // reaping); Windows: the child's times (GetProcessTimes) and the largest memory any process of
  // its job committed.
  bool usage_known = false;
  std::chrono::microseconds user_time{0};
  std::chrono::microseconds system_time{0};
  std::uint64_t peak_memory = 0;
};

enum class WaitResult { Ended, TimedOut, Failed };

// Owns a started child. Every member may be called from any thread.
class Process {
 public:
  // Starts the child. On POSIX the line is split into words without a shell
  // (<spawnlink/CommandLine.h>) and the program is looked up beside the running executable, then
  // along PATH; the child leads a new session, has default signal dispositions, an empty signal
  // mask and only descriptors 0, 1 and 2. A priority that may not be raised that far is lowered to
  // the closest one allowed. Fails with an error (and no child) for an empty or unbalanced line or
  // a line holding a NUL byte (StartError.h), or with the system's error for a program that cannot
  // be run.
  static std::error_code Start(const StartInfo& info, std::unique_ptr<Process>& process);

  // A child that has not been reaped yet is killed with its process group and reaped.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  std::uint32_t Id() const noexcept;
  // A handle that becomes readable (POSIX) or signalled (Windows) when the child ends.
  NativeHandle native() const noexcept;

  // Whether the child has ended; never blocks.
  bool HasEnded();
  // Waits until the child ends, at most `timeout` (negative: no limit).
  WaitResult Wait(std::chrono::milliseconds timeout);
  // kStillActive while the child runs. Then: the status it exited with; the code given to Kill
  // when we ended it; -N (as 32 bits) when signal N ended it otherwise; kExitStatusUnknown when
  // its status was lost.
  std::uint32_t ExitCode();
  // Ends the child and its whole process group at once; ExitCode will report `exit_code`.
  // Does nothing once the child has ended.
  void Kill(std::uint32_t exit_code);
  // Asks the child and its process group to stop (SIGTERM on POSIX); ExitCode will report
  // `exit_code` if that signal (or a later Kill) ends it, and its own status if it answers by
  // exiting. False, and nothing done, where the platform has no such request (Windows) or once
  // the child has ended.
  bool AskToStop(std::uint32_t exit_code);
  // How the child ended; `known` is false while it runs.
  ExitDetail Detail();

  struct State;  // platform state, defined by each implementation

 private:
  explicit Process(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace spawnlink::os
