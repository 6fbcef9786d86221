// Pipes on Windows. Our end of each pipe is the server end of a named pipe of a unique name,
// opened for overlapped I/O, never inheritable, that takes one client only and no remote one; the
// child's end is that client, opened as an ordinary (synchronous) inheritable handle, so that the
// child reads and writes it as it would an anonymous pipe.
//
// A read end keeps at most one read in flight into a buffer of its own; ReadSome hands over what
// that read brought and starts the next one, so the pipe never has to be peeked and the worker
// waits on the read's event (ChildWait). A write end takes a request into a buffer of its own and
// writes it in one overlapped write: it says the bytes were written as soon as the write is
// started, and refuses more (WouldBlock) until that write has completed; a write that fails later
// (the reader went away) is reported by the next call.
//
// Handles that are not ours (the terminal's anonymous pipes, copies) are plain pipes: a read peeks
// first and takes only what is waiting; a write end in PIPE_NOWAIT mode takes what fits.
#include "Pipe.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "OverlappedPipe_windows.h"
#include "Win32Handles.h"

namespace spawnlink::os {
namespace {

// The pipe's buffer in each direction: a child that writes a lot can run ahead of a busy host by
// this much, as on POSIX.
constexpr DWORD kFromChildPipeSize = 1024 * 1024;
constexpr DWORD kToChildPipeSize = 64 * 1024;
// One read in flight takes at most this much; one write sends at most this much.
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr std::size_t kWriteBuffer = 64 * 1024;
// A plain pipe: the buffer size suggested when its size cannot be asked for.
constexpr DWORD kPlainPipeSize = 1024;

enum class Operation { kIdle, kPending, kDone, kEnded, kFailed };

// The state of one overlapped end; used by one thread at a time (its owner).
struct PipeEnd {
  PipeDirection direction = PipeDirection::FromChild;
  OVERLAPPED overlapped{};
  UniqueHandle event;  // manual-reset; the operation in flight signals it when it completes
  Operation operation = Operation::kIdle;
  std::vector<char> buffer;
  std::size_t begin = 0;  // reading: the bytes not yet handed over are buffer[begin, end)
  std::size_t end = 0;
  DWORD error = 0;  // the failure that kFailed (and a write's kDone with an error) stands for
};

// The overlapped ends by handle. An entry is added by CreatePipe and removed when the handle is
// closed; the lock guards the table, not the entries.
struct PipeTable {
  std::mutex mutex;
  std::unordered_map<NativeHandle, std::unique_ptr<PipeEnd>> ends;
};

PipeTable& Table() {
  static PipeTable* table = new PipeTable;  // never destroyed: handles may close during exit
  return *table;
}

PipeEnd* Find(NativeHandle handle) {
  if (handle == kInvalidHandle) return nullptr;
  PipeTable& table = Table();
  std::lock_guard lock(table.mutex);
  const auto found = table.ends.find(handle);
  return found == table.ends.end() ? nullptr : found->second.get();
}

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

bool IsEndOfStream(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

// Notes how the read in flight ended, once it has: bytes, the end or a failure.
void Complete(PipeEnd& end, HANDLE handle) {
  DWORD got = 0;
  if (::GetOverlappedResult(handle, &end.overlapped, &got, FALSE)) {
    end.begin = 0;
    end.end = got;
    // A read of nothing from a byte pipe says nothing; the next one waits for bytes.
    end.operation = got > 0 ? Operation::kDone : Operation::kIdle;
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return;
  end.error = error;
  end.operation = IsEndOfStream(error) ? Operation::kEnded : Operation::kFailed;
}

// Starts a read unless one is in flight or its result is not taken yet; it may complete at once.
void StartRead(PipeEnd& end, HANDLE handle) {
  if (end.operation != Operation::kIdle) return;
  end.overlapped = OVERLAPPED{};
  end.overlapped.hEvent = AsHandle(end.event);
  DWORD got = 0;
  if (::ReadFile(handle, end.buffer.data(), static_cast<DWORD>(end.buffer.size()), &got,
                 &end.overlapped)) {
    // Done at once; the event is set too, and the result is taken from the overlapped block as
    // for any other completion.
    end.operation = Operation::kPending;
    Complete(end, handle);
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_PENDING) {
    end.operation = Operation::kPending;
    return;
  }
  end.error = error;
  end.operation = IsEndOfStream(error) ? Operation::kEnded : Operation::kFailed;
}

// Looks whether the read in flight has completed. The zero wait on its event comes first: on
// Wine a completion is finished in this thread when it next talks to the server, and the event
// is set only then.
void Poll(PipeEnd& end, HANDLE handle) {
  if (end.operation != Operation::kPending) return;
  if (::WaitForSingleObject(AsHandle(end.event), 0) != WAIT_OBJECT_0) return;
  Complete(end, handle);
}

IoResult ReadOverlapped(PipeEnd& end, HANDLE handle, char* data, std::size_t size) {
  IoResult result;
  Poll(end, handle);
  while (result.bytes < size) {
    if (end.operation == Operation::kDone) {
      const std::size_t take = std::min(size - result.bytes, end.end - end.begin);
      std::memcpy(data + result.bytes, end.buffer.data() + end.begin, take);
      end.begin += take;
      result.bytes += take;
      if (end.begin < end.end) break;  // the caller's buffer is full
      end.operation = Operation::kIdle;
    }
    // The next read is in flight as soon as the last one is taken, so that the pipe keeps
    // flowing while the caller works on what it got.
    StartRead(end, handle);
    if (end.operation != Operation::kDone) break;
  }
  if (result.bytes > 0) return result;
  switch (end.operation) {
    case Operation::kEnded:
      result.status = IoStatus::End;
      break;
    case Operation::kFailed:
      result.status = IoStatus::Failed;
      result.error = Win32Error(end.error);
      break;
    default:
      result.status = IoStatus::WouldBlock;
      break;
  }
  return result;
}

// Looks whether the write in flight has completed; a failed one is kept to be reported.
void PollWrite(PipeEnd& end, HANDLE handle) {
  if (end.operation != Operation::kPending) return;
  if (::WaitForSingleObject(AsHandle(end.event), 0) != WAIT_OBJECT_0) return;
  DWORD written = 0;
  if (::GetOverlappedResult(handle, &end.overlapped, &written, FALSE)) {
    end.operation = Operation::kIdle;
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return;
  end.error = error;
  end.operation = Operation::kFailed;
}

IoResult WriteOverlapped(PipeEnd& end, HANDLE handle, const char* data, std::size_t size) {
  IoResult result;
  PollWrite(end, handle);
  if (end.operation == Operation::kPending) {
    result.status = IoStatus::WouldBlock;
    return result;
  }
  if (end.operation == Operation::kFailed) {
    result.status = IoStatus::Failed;
    result.error = Win32Error(end.error);
    return result;
  }
  const std::size_t take = std::min(size, end.buffer.size());
  std::memcpy(end.buffer.data(), data, take);
  end.overlapped = OVERLAPPED{};
  end.overlapped.hEvent = AsHandle(end.event);
  DWORD written = 0;
  if (!::WriteFile(handle, end.buffer.data(), static_cast<DWORD>(take), &written,
                   &end.overlapped)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) {
      // Nothing was taken: the reader is gone, or the pipe broke.
      end.error = error;
      end.operation = Operation::kFailed;
      result.status = IoStatus::Failed;
      result.error = Win32Error(error);
      return result;
    }
    end.operation = Operation::kPending;
  } else {
    // Done at once (its event is set too); nothing is in flight.
    end.operation = Operation::kIdle;
  }
  result.bytes = take;
  return result;
}

// A name no other pipe has: the process, a counter and the time.
std::wstring UniquePipeName() {
  static std::atomic<unsigned long> serial{0};
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  return L"\\\\.\\pipe\\spawnlink-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(++serial) + L"-" + std::to_wstring(now.QuadPart);
}

std::error_code CreateNamedPipeEnds(PipeDirection direction, UniqueHandle& server,
                                    UniqueHandle& client) {
  const bool from_child = direction == PipeDirection::FromChild;
  const DWORD size = from_child ? kFromChildPipeSize : kToChildPipeSize;
  std::wstring name;
  // A name taken by someone else is refused (the first-instance flag); another is tried.
  for (int attempt = 0;; ++attempt) {
    name = UniquePipeName();
    HANDLE made = ::CreateNamedPipeW(
        name.c_str(),
        (from_child ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED |
            FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        /*nMaxInstances=*/1, from_child ? 0 : size, from_child ? size : 0, /*nDefaultTimeOut=*/0,
        /*lpSecurityAttributes=*/nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      server.reset(AsNative(made));
      break;
    }
    const DWORD error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_PIPE_BUSY) || attempt == 8) {
      return Win32Error(error);
    }
  }
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  // The child's end may ask for and set the pipe's state, as with an anonymous pipe.
  const DWORD access =
      from_child ? GENERIC_WRITE | FILE_READ_ATTRIBUTES : GENERIC_READ | FILE_WRITE_ATTRIBUTES;
  HANDLE opened = ::CreateFileW(name.c_str(), access, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastWin32Error();
  client.reset(AsNative(opened));
  // The client is connected already; a connection made by anyone else would have taken the only
  // instance and failed the open above.
  OVERLAPPED connect{};
  if (!::ConnectNamedPipe(AsHandle(server), &connect) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
    return LastWin32Error();
  }
  return {};
}

}  // namespace

PipeReadiness PrepareReadWait(NativeHandle handle) {
  PipeReadiness readiness;
  PipeEnd* end = Find(handle);
  if (end == nullptr) return readiness;
  readiness.overlapped = true;
  Poll(*end, AsHandle(handle));
  StartRead(*end, AsHandle(handle));
  readiness.ready = end->operation != Operation::kPending;
  readiness.event = AsHandle(end->event);
  return readiness;
}

PipeReadiness PrepareWriteWait(NativeHandle handle) {
  PipeReadiness readiness;
  PipeEnd* end = Find(handle);
  if (end == nullptr) return readiness;
  readiness.overlapped = true;
  PollWrite(*end, AsHandle(handle));
  readiness.ready = end->operation != Operation::kPending;
  readiness.event = AsHandle(end->event);
  return readiness;
}

void ReleaseOverlappedPipe(NativeHandle handle) noexcept {
  if (handle == kInvalidHandle) return;
  std::unique_ptr<PipeEnd> end;
  {
    PipeTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto found = table.ends.find(handle);
    if (found == table.ends.end()) return;
    end = std::move(found->second);
    table.ends.erase(found);
  }
  if (end->operation == Operation::kPending) {
    // The buffer and the overlapped block must outlive the operation: it is cancelled, and its
    // end (cancelled or completed meanwhile) waited for.
    DWORD transferred = 0;
    ::CancelIoEx(AsHandle(handle), &end->overlapped);
    ::GetOverlappedResult(AsHandle(handle), &end->overlapped, &transferred, TRUE);
  }
}

std::error_code CreatePipe(PipeDirection direction, Pipe& pipe) {
  UniqueHandle server;
  UniqueHandle client;
  if (auto error = CreateNamedPipeEnds(direction, server, client)) return error;
  auto end = std::make_unique<PipeEnd>();
  end->direction = direction;
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return LastWin32Error();
  end->event.reset(AsNative(event));
  end->buffer.resize(direction == PipeDirection::FromChild ? kReadBuffer : kWriteBuffer);
  try {
    PipeTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.ends.emplace(server.get(), std::move(end));
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
  pipe.parent = std::move(server);
  pipe.child = std::move(client);
  return {};
}

IoResult ReadSome(NativeHandle handle, char* data, std::size_t size) {
  IoResult result;
  if (size == 0) return result;
  if (PipeEnd* end = Find(handle)) return ReadOverlapped(*end, AsHandle(handle), data, size);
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
  if (PipeEnd* end = Find(handle)) return WriteOverlapped(*end, AsHandle(handle), data, size);
  // A non-blocking write may take all of a request or nothing of it (Wine takes nothing when the
  // request exceeds the free buffer), so a request that was refused is retried halved: a full
  // pipe costs about log2(buffer size) calls, and any room at all is used.
  DWORD buffer = 0;
  if (!::GetNamedPipeInfo(AsHandle(handle), nullptr, &buffer, nullptr, nullptr) || buffer == 0) {
    buffer = kPlainPipeSize;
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

bool WriteInFlight(NativeHandle handle) {
  PipeEnd* end = Find(handle);
  if (end == nullptr) return false;
  PollWrite(*end, AsHandle(handle));
  return end->operation == Operation::kPending;
}

std::size_t BytesAvailable(NativeHandle handle) {
  std::size_t held = 0;
  if (PipeEnd* end = Find(handle)) {
    Poll(*end, AsHandle(handle));
    if (end->operation == Operation::kDone) held = end->end - end->begin;
  }
  DWORD waiting = 0;
  if (!::PeekNamedPipe(AsHandle(handle), nullptr, 0, nullptr, &waiting, nullptr)) return held;
  return held + waiting;
}

// Windows has no broken-pipe signal: a write to a pipe whose reader is gone already fails with
// ERROR_NO_DATA, so there is nothing to block.
void BlockBrokenPipeSignalInThisThread() {}

}  // namespace spawnlink::os
