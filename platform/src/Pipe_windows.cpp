// Anonymous pipes on Windows. Both ends come from CreatePipe as inheritable; our end is then
// duplicated as non-inheritable and the original closed, so only the child's end can be inherited.
//
// Anonymous pipes have no overlapped I/O, so our ends never block by other means: a read first
// peeks and takes only what is waiting; our write end is put in PIPE_NOWAIT mode, where a write
// that does not fit returns at once having written nothing.
#include "Pipe.h"

#include <windows.h>

#include <algorithm>

namespace spawnlink::os {
namespace {

// The buffer size suggested to the system for each pipe.
constexpr DWORD kSuggestedPipeSize = 1024;

std::error_code LastError() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

HANDLE AsHandle(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// A pipe whose other end is gone: reading then means the end of the stream.
bool IsBrokenPipe(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace

std::error_code CreatePipe(PipeDirection direction, Pipe& pipe) {
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.lpSecurityDescriptor = nullptr;
  inheritable.bInheritHandle = TRUE;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inheritable, kSuggestedPipeSize)) return LastError();
  UniqueHandle reader(reinterpret_cast<NativeHandle>(read_end));
  UniqueHandle writer(reinterpret_cast<NativeHandle>(write_end));

  UniqueHandle& ours = direction == PipeDirection::FromChild ? reader : writer;
  UniqueHandle& theirs = direction == PipeDirection::FromChild ? writer : reader;
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), AsHandle(ours.get()), ::GetCurrentProcess(),
                         &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return LastError();
  }
  ours.reset(reinterpret_cast<NativeHandle>(duplicate));
  if (direction == PipeDirection::ToChild) {
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (!::SetNamedPipeHandleState(duplicate, &mode, nullptr, nullptr)) return LastError();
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
    const DWORD error = ::GetLastError();
    if (IsBrokenPipe(error)) {
      result.status = IoStatus::End;
    } else {
      result.status = IoStatus::Failed;
      result.error = {static_cast<int>(error), std::system_category()};
    }
    return result;
  }
  if (waiting == 0) {
    result.status = IoStatus::WouldBlock;
    return result;
  }
  // Only what is waiting is asked for, so the read returns at once.
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>({size, waiting, MAXDWORD}));
  DWORD got = 0;
  if (!::ReadFile(AsHandle(handle), data, wanted, &got, nullptr)) {
    const DWORD error = ::GetLastError();
    if (IsBrokenPipe(error)) {
      result.status = IoStatus::End;
    } else {
      result.status = IoStatus::Failed;
      result.error = {static_cast<int>(error), std::system_category()};
    }
    return result;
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
      result.error = LastError();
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
