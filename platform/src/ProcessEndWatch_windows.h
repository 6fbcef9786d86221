#pragma once
// The end of a child, reported to an I/O completion port as a packet: the system's thread pool
// waits for the process's handle (RegisterWaitForSingleObject) and its callback posts the packet,
// so a cycle that takes it finds the child ended. Windows only.
//
// The pool, not the job's messages: under Wine 8 a job that TerminateJobObject ends posts no
// JOB_OBJECT_MSG_EXIT_PROCESS, and its JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO waits for every process
// of the job, the child's console host and what the child started included (seen seconds after
// the child's end). A pool thread waits for up to 63 handles at once (none on Windows 8 and
// later, whose pool waits through the completion machinery), not one thread per child.
#include <windows.h>

#include <cstdint>

#include "CompletionPort_windows.h"
#include "UniqueHandle.h"

namespace spawnlink::os {

class ProcessEndWatch {
 public:
  // From now on the end of the process `process` (Process::native()) reaches `port` as a packet
  // with `key` (at once when it has ended). Throws std::system_error when the wait cannot be set
  // up.
  ProcessEndWatch(NativeHandle process, const CompletionPort& port, std::uintptr_t key);
  // Stops the wait; a callback that runs is waited for, so that nothing is posted afterwards.
  ~ProcessEndWatch();
  ProcessEndWatch(const ProcessEndWatch&) = delete;
  ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

 private:
  static void CALLBACK Ended(void* context, BOOLEAN timed_out);

  const CompletionPort& port_;
  const std::uintptr_t key_;
  HANDLE wait_ = nullptr;
};

}  // namespace spawnlink::os
