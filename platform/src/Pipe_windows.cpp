// Anonymous pipes on Windows. Both ends come from CreatePipe as inheritable; our end is then
// duplicated as non-inheritable and the original closed, so only the child's end can be inherited.
//
// Anonymous pipes have no overlapped I/O, so our ends never block by other means: a read first
// peeks and takes only what is waiting; our write end is put in PIPE_NOWAIT mode, where a write
// that does not fit returns at once having written nothing.
#include "Pipe.h"

#include <algorithm>

#include "Win32Handles.h"

namespace spawnlink::os {
namespace {

// The buffer size suggested to the system for each pipe.
constexpr DWORD kSuggestedPipeSize = 1024;

// A read that failed with `error`: a pipe whose other end is gone means the end of the stream.
IoResult ReadFailure(DWORD error) {
  IoResult result;
  if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
    result.status = IoStatus::End;
  } else {
    result.status = IoStatus::Failed;
    result.error = Win32Error(error);
  }
  return result;
}

}  // namespace

std::error_code CreatePipe(PipeDirection direction, Pipe& pipe) {
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.lpSecurityDescriptor = nullptr;
  inheritable.bInheritHandle = TRUE;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inheritable, kSuggestedPipeSize)) {
    return LastWin32Error();
  }
  UniqueHandle reader(AsNative(read_end));
  UniqueHandle writer(AsNative(write_end));

  UniqueHandle& ours = direction == PipeDirection::FromChild ? reader : writer;
  UniqueHandle& theirs = direction == PipeDirection::FromChild ? writer : reader;
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), AsHandle(ours), ::GetCurrentProcess(), &duplicate,
                         0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return LastWin32Error();
  }
  ours.reset(AsNative(duplicate));
  if (direction == PipeDirection::ToChild) {
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (!::SetNamedPipeHandleState(duplicate, &mode, nullptr, nullptr)) return LastWin32Error();
  }
  pipe.parent = std::move(ours);
  pipe.child = std::move(theirs);
  return {};
}

IoResult ReadSome(NativeHandle handle, char* data, std::size_t size) {
  IoResult result;
  if (size == 0) return result;
  DWORD waiting = 0;
  if (!::PeekNamedPipe(AsHandle(handle), nullptr, 0, nullptr, &waiting, nullptr)) {
    return ReadFailure(::GetLastError());
  }
  if (waiting == 0) {
    result.status = IoStatus::WouldBlock;
    return result;
  }
  // Only what is waiting is asked for, so the read returns at once.
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>({size, waiting, MAXDWORD}));
  DWORD got = 0;
  if (!::ReadFile(AsHandle(handle), data, wanted, &got, nullptr)) {
    return ReadFailure(::GetLastError());
  }
  result.bytes = got;
  if (got == 0) result.status = IoStatus::WouldBlock;
  return result;
}

IoResult WriteSome(NativeHandle handle, const char* data, std::size_t size) {
  IoResult result;
  if (size == 0) return result;
  // A non-blocking write may take all of a request or nothing of it (Wine takes nothing when the
  // request exceeds the free buffer), so a request that was refused is retried halved: a full
  // pipe costs about log2(buffer size) calls, and any room at all is used.
  DWORD buffer = 0;
  if (!::GetNamedPipeInfo(AsHandle(handle), nullptr, &buffer, nullptr, nullptr) || buffer == 0) {
    buffer = kSuggestedPipeSize;
  }
  DWORD request = static_cast<DWORD>(std::min<std::size_t>(size, buffer));
  for (;;) {
    DWORD written = 0;
    if (!::WriteFile(AsHandle(handle), data, request, &written, nullptr)) {
      result.status = IoStatus::Failed;
      result.error = LastWin32Error();
      return result;
    }
    if (written > 0) {
      result.bytes = written;
      return result;
    }
    if (request == 1) {
      result.status = IoStatus::WouldBlock;
      return result;
    }
    request /= 2;
  }
}

std::size_t BytesAvailable(NativeHandle handle) {
  DWORD waiting = 0;
  if (!::PeekNamedPipe(AsHandle(handle), nullptr, 0, nullptr, &waiting, nullptr)) return 0;
  return waiting;
}

// Windows has no broken-pipe signal: a write to a pipe whose reader is gone already fails with
// ERROR_NO_DATA, so there is nothing to block.
void BlockBrokenPipeSignalInThisThread() {}

}  // namespace spawnlink::os
