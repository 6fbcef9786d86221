// Pipes on Windows. Our end of each pipe is the server end of a named pipe of a unique name,
// opened for overlapped I/O, never inheritable, that takes one client only and no remote one; the
// child's end is that client, opened as an ordinary (synchronous) handle, so that the child reads
// and writes it as it would an anonymous pipe; it too is not inheritable until a start lists it.
//
// Our end is a PipeEnd (PipeEnd_windows.h). A read end keeps at most one read in flight into a
// buffer of its own; ReadSome hands over what that read brought and starts the next one, so the
// pipe never has to be peeked and a wait is for the read's completion. A write end takes a
// request into a buffer of its own and writes it in one overlapped write: it says the bytes were
// written as soon as the write is started, and refuses more (WouldBlock) until that write has
// completed; a write that fails later (the reader went away) is reported by the next call.
#include "Pipe.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "CompletionPort_windows.h"
#include "PipeEnd_windows.h"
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

// A read that failed with `error`: a pipe whose other end is gone means the end of the stream.
bool IsEndOfStream(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

// The low bits of a NativeHandle that names a PipeEnd.
constexpr NativeHandle kEndTag = 1;
constexpr NativeHandle kTagMask = 3;

IoResult NotAnEnd() {
  IoResult result;
  result.status = IoStatus::Failed;
  result.error = Win32Error(ERROR_INVALID_HANDLE);
  return result;
}

}  // namespace

PipeEnd::PipeEnd(UniqueHandle handle, PipeDirection direction)
    : handle_(std::move(handle)), direction_(direction) {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) ThrowLastWin32Error("CreateEvent");
  event_.reset(AsNative(event));
  buffer_.resize(direction == PipeDirection::FromChild ? kReadBuffer : kWriteBuffer);
}

PipeEnd::~PipeEnd() {
  if (operation_ == Operation::kPending) {
    // The buffer and the overlapped block must outlive the operation: it is cancelled, and its
    // end (cancelled or completed meanwhile) waited for. A completion that still reaches a port
    // names an end that its engine no longer knows.
    DWORD transferred = 0;
    ::CancelIoEx(raw(), &overlapped_);
    ::GetOverlappedResult(raw(), &overlapped_, &transferred, TRUE);
  }
}

UniqueHandle PipeEnd::Own(std::unique_ptr<PipeEnd> end) noexcept {
  return UniqueHandle(reinterpret_cast<NativeHandle>(end.release()) | kEndTag);
}

PipeEnd* PipeEnd::Named(NativeHandle name) noexcept {
  if (name == kInvalidHandle || (name & kTagMask) != kEndTag) return nullptr;
  return reinterpret_cast<PipeEnd*>(name & ~kTagMask);
}

NativeHandle PipeEnd::name() const noexcept {
  return reinterpret_cast<NativeHandle>(this) | kEndTag;
}

bool PipeEnd::Bind() {
  HANDLE port = CompletionPort::Served();
  if (port == nullptr || port == port_) return true;
  if (bind_error_) return false;
  if (port_ != nullptr) {
    // Tied to another port for good: its completions would never come to this one.
    bind_error_ = Win32Error(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (::CreateIoCompletionPort(raw(), port, static_cast<ULONG_PTR>(name()), 0) == nullptr) {
    bind_error_ = LastWin32Error();
    return false;
  }
  port_ = port;
  return true;
}

// Notes how the read in flight ended, once it has: bytes, the end or a failure.
void PipeEnd::Complete() {
  DWORD got = 0;
  if (::GetOverlappedResult(raw(), &overlapped_, &got, FALSE)) {
    begin_ = 0;
    end_ = got;
    // A read of nothing from a byte pipe says nothing; the next one waits for bytes.
    operation_ = got > 0 ? Operation::kDone : Operation::kIdle;
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return;
  error_ = error;
  operation_ = IsEndOfStream(error) ? Operation::kEnded : Operation::kFailed;
}

// Starts a read unless one is in flight or its result is not taken yet; it may complete at once.
void PipeEnd::StartRead() {
  if (operation_ != Operation::kIdle) return;
  Bind();
  overlapped_ = OVERLAPPED{};
  overlapped_.hEvent = AsHandle(event_);
  DWORD got = 0;
  if (::ReadFile(raw(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, &overlapped_)) {
    // Done at once; the event is set too, and the result is taken from the overlapped block as
    // for any other completion.
    operation_ = Operation::kPending;
    Complete();
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_PENDING) {
    operation_ = Operation::kPending;
    return;
  }
  error_ = error;
  operation_ = IsEndOfStream(error) ? Operation::kEnded : Operation::kFailed;
}

// Looks whether the read in flight has completed. The zero wait on its event comes first: on
// Wine a completion is finished in this thread when it next talks to the server, and the event
// is set only then.
void PipeEnd::Poll() {
  if (operation_ != Operation::kPending) return;
  if (::WaitForSingleObject(AsHandle(event_), 0) != WAIT_OBJECT_0) return;
  Complete();
}

IoResult PipeEnd::Read(char* data, std::size_t size) {
  IoResult result;
  if (size == 0) return result;
  Poll();
  while (result.bytes < size) {
    if (operation_ == Operation::kDone) {
      const std::size_t take = std::min(size - result.bytes, end_ - begin_);
      std::memcpy(data + result.bytes, buffer_.data() + begin_, take);
      begin_ += take;
      result.bytes += take;
      if (begin_ < end_) break;  // the caller's buffer is full
      operation_ = Operation::kIdle;
    }
    // The next read is in flight as soon as the last one is taken, so that the pipe keeps
    // flowing while the caller works on what it got.
    StartRead();
    if (operation_ != Operation::kDone) break;
  }
  if (result.bytes > 0) return result;
  switch (operation_) {
    case Operation::kEnded:
      result.status = IoStatus::End;
      break;
    case Operation::kFailed:
      result.status = IoStatus::Failed;
      result.error = Win32Error(error_);
      break;
    default:
      result.status = IoStatus::WouldBlock;
      break;
  }
  return result;
}

// Looks whether the write in flight has completed; a failed one is kept to be reported.
void PipeEnd::PollWrite() {
  if (operation_ != Operation::kPending) return;
  if (::WaitForSingleObject(AsHandle(event_), 0) != WAIT_OBJECT_0) return;
  DWORD written = 0;
  if (::GetOverlappedResult(raw(), &overlapped_, &written, FALSE)) {
    operation_ = Operation::kIdle;
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return;
  error_ = error;
  operation_ = Operation::kFailed;
}

IoResult PipeEnd::Write(const char* data, std::size_t size) {
  IoResult result;
  if (size == 0) return result;
  PollWrite();
  if (operation_ == Operation::kPending) {
    result.status = IoStatus::WouldBlock;
    return result;
  }
  if (operation_ == Operation::kFailed) {
    result.status = IoStatus::Failed;
    result.error = Win32Error(error_);
    return result;
  }
  Bind();
  const std::size_t take = std::min(size, buffer_.size());
  std::memcpy(buffer_.data(), data, take);
  overlapped_ = OVERLAPPED{};
  overlapped_.hEvent = AsHandle(event_);
  DWORD written = 0;
  if (!::WriteFile(raw(), buffer_.data(), static_cast<DWORD>(take), &written, &overlapped_)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) {
      // Nothing was taken: the reader is gone, or the pipe broke.
      error_ = error;
      operation_ = Operation::kFailed;
      result.status = IoStatus::Failed;
      result.error = Win32Error(error);
      return result;
    }
    operation_ = Operation::kPending;
  } else {
    // Done at once (its event is set too); nothing is in flight.
    operation_ = Operation::kIdle;
  }
  result.bytes = take;
  return result;
}

bool PipeEnd::WriteInFlight() {
  PollWrite();
  return operation_ == Operation::kPending;
}

std::size_t PipeEnd::Available() {
  Poll();
  const std::size_t held = operation_ == Operation::kDone ? end_ - begin_ : 0;
  DWORD waiting = 0;
  if (!::PeekNamedPipe(raw(), nullptr, 0, nullptr, &waiting, nullptr)) return held;
  return held + waiting;
}

PipeReadiness PipeEnd::PrepareRead() {
  PipeReadiness readiness;
  Poll();
  StartRead();
  readiness.ready = operation_ != Operation::kPending;
  readiness.event = AsHandle(event_);
  readiness.error = bind_error_;
  return readiness;
}

PipeReadiness PipeEnd::PrepareWrite() {
  PipeReadiness readiness;
  PollWrite();
  readiness.ready = operation_ != Operation::kPending;
  readiness.event = AsHandle(event_);
  readiness.error = bind_error_;
  return readiness;
}

namespace {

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
  // The child's end may ask for and set the pipe's state, as with an anonymous pipe. It is not
  // inheritable: the start that lists it makes it so for that start alone, so that no other
  // start (another thread's, which inherits whatever is inheritable) takes a copy.
  const DWORD access =
      from_child ? GENERIC_WRITE | FILE_READ_ATTRIBUTES : GENERIC_READ | FILE_WRITE_ATTRIBUTES;
  HANDLE opened = ::CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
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

std::error_code CreatePipe(PipeDirection direction, Pipe& pipe) {
  UniqueHandle server;
  UniqueHandle client;
  if (auto error = CreateNamedPipeEnds(direction, server, client)) return error;
  try {
    pipe.parent = PipeEnd::Own(std::make_unique<PipeEnd>(std::move(server), direction));
  } catch (const std::system_error& error) {
    return error.code();
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
  pipe.child = std::move(client);
  return {};
}

IoResult ReadSome(NativeHandle handle, char* data, std::size_t size) {
  PipeEnd* end = PipeEnd::Named(handle);
  return end != nullptr ? end->Read(data, size) : NotAnEnd();
}

IoResult WriteSome(NativeHandle handle, const char* data, std::size_t size) {
  PipeEnd* end = PipeEnd::Named(handle);
  return end != nullptr ? end->Write(data, size) : NotAnEnd();
}

bool WriteInFlight(NativeHandle handle) {
  PipeEnd* end = PipeEnd::Named(handle);
  return end != nullptr && end->WriteInFlight();
}

std::size_t BytesAvailable(NativeHandle handle) {
  PipeEnd* end = PipeEnd::Named(handle);
  return end != nullptr ? end->Available() : 0;
}

// Windows has no broken-pipe signal: a write to a pipe whose reader is gone already fails with
// ERROR_NO_DATA, so there is nothing to block.
void BlockBrokenPipeSignalInThisThread() {}

}  // namespace spawnlink::os
