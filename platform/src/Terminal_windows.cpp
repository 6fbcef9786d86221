// Terminal on Windows: a pseudo-console (Windows 10 1809 and later), found at run time so that a
// system without one still runs everything else. The console reads the child's input from one
// anonymous pipe and writes what the child shows to another; our ends of those pipes are what
// OpenInput and OpenOutput copy. The child is attached to the console by its start (Process), not
// through a handle, so ChildEnd is invalid.
//
// The console keeps its output pipe open until it is closed, even once its last client has
// ended: ChildEnded closes it. ClosePseudoConsole may wait until the output pipe has been read to
// the end, and the worker that calls ChildEnded reads that pipe only afterwards, so the close runs
// on a thread of its own; the destructor waits for that thread, reading away whatever the console
// still writes while nobody else reads.
#include "Terminal.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

#include <spawnlink/StartError.h>

#include "Win32Handles.h"

namespace spawnlink::os {
namespace {

// The pseudo-console calls, declared here: a system's headers may lack them.
using ConsoleHandle = void*;
using CreateConsoleCall = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, ConsoleHandle*);
using ResizeConsoleCall = HRESULT(WINAPI*)(ConsoleHandle, COORD);
using CloseConsoleCall = void(WINAPI*)(ConsoleHandle);

struct ConsoleCalls {
  CreateConsoleCall create = nullptr;
  ResizeConsoleCall resize = nullptr;
  CloseConsoleCall close = nullptr;
  bool available() const noexcept {
    return create != nullptr && resize != nullptr && close != nullptr;
  }
};

// A function of kernel32 as the pointer type it has.
template <typename Call>
Call Kernel32Function(const char* name) {
  HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  FARPROC found = ::GetProcAddress(kernel32, name);
  // The cast goes through a plain function type so that GCC does not warn about it.
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(found));
}

const ConsoleCalls& Calls() {
  static const ConsoleCalls calls{
      Kernel32Function<CreateConsoleCall>("CreatePseudoConsole"),
      Kernel32Function<ResizeConsoleCall>("ResizePseudoConsole"),
      Kernel32Function<CloseConsoleCall>("ClosePseudoConsole"),
  };
  return calls;
}

// The buffer size suggested to the system for each of the console's pipes.
constexpr DWORD kSuggestedPipeSize = 64 * 1024;

COORD ConsoleSize(TerminalSize size) {
  COORD coord;
  coord.X = static_cast<SHORT>(std::clamp<int>(size.columns, 1, SHRT_MAX));
  coord.Y = static_cast<SHORT>(std::clamp<int>(size.rows, 1, SHRT_MAX));
  return coord;
}

std::error_code HresultError(HRESULT result) {
  // An HRESULT made from a Windows error carries that error in its low 16 bits.
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return Win32Error(HRESULT_CODE(result));
  return {static_cast<int>(result), std::system_category()};
}

// A pipe whose ends are never inherited: the console takes its own copies of its ends.
std::error_code NonInheritablePipe(UniqueHandle& read_end, UniqueHandle& write_end) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  if (!::CreatePipe(&reader, &writer, nullptr, kSuggestedPipeSize)) return LastWin32Error();
  read_end.reset(AsNative(reader));
  write_end.reset(AsNative(writer));
  return {};
}

// A non-inheritable copy of `handle`, invalid on failure with `error` set.
UniqueHandle Copy(const UniqueHandle& handle, std::error_code& error) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), AsHandle(handle), ::GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    error = LastWin32Error();
    return UniqueHandle();
  }
  return UniqueHandle(AsNative(copy));
}

}  // namespace

struct Terminal::State {
  ConsoleHandle console = nullptr;
  UniqueHandle output;              // ours: reads what the console writes
  UniqueHandle input;               // ours: writes what the console reads, in PIPE_NOWAIT mode
  std::thread closer;               // runs ClosePseudoConsole once asked to
  std::atomic<bool> closed{false};  // ClosePseudoConsole has returned

  // Closes the console on `closer`, once; the caller holds the terminal's mutex.
  void BeginClose() {
    if (console == nullptr || closer.joinable()) return;
    closer = std::thread([this] {
      Calls().close(console);
      closed = true;
    });
  }
};

Terminal::Terminal(std::unique_ptr<State> state) : state_(std::move(state)) {}

Terminal::~Terminal() {
  if (state_->console == nullptr) return;
  try {
    state_->BeginClose();
  } catch (...) {
    // No thread to be had: the close runs here, where nobody else can be reading any more.
  }
  if (!state_->closer.joinable()) {
    Calls().close(state_->console);
    return;
  }
  // Whatever the console still writes is read away, so that a close that waits for the pipe to
  // be read ends.
  char discarded[4096];
  while (!state_->closed) {
    DWORD waiting = 0;
    if (::PeekNamedPipe(AsHandle(state_->output), nullptr, 0, nullptr, &waiting, nullptr) &&
        waiting > 0) {
      DWORD got = 0;
      ::ReadFile(AsHandle(state_->output), discarded, std::min<DWORD>(waiting, sizeof discarded),
                 &got, nullptr);
    } else {
      ::Sleep(1);
    }
  }
  state_->closer.join();
}

std::error_code Terminal::Create(TerminalSize size, std::unique_ptr<Terminal>& terminal) {
  const ConsoleCalls& calls = Calls();
  if (!calls.available()) return StartError::kTerminalUnavailable;

  auto state = std::make_unique<State>();
  UniqueHandle console_input;   // the console reads the child's input here
  UniqueHandle console_output;  // the console writes the child's output here
  if (auto error = NonInheritablePipe(console_input, state->input)) return error;
  if (auto error = NonInheritablePipe(state->output, console_output)) return error;
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!::SetNamedPipeHandleState(AsHandle(state->input), &mode, nullptr, nullptr)) {
    return LastWin32Error();
  }
  const HRESULT made = calls.create(ConsoleSize(size), AsHandle(console_input),
                                    AsHandle(console_output), 0, &state->console);
  if (FAILED(made)) {
    state->console = nullptr;
    return HresultError(made);
  }
  // The console holds copies of its ends; ours go now (console_input and console_output), so
  // that the output pipe ends when the console does.
  terminal.reset(new Terminal(std::move(state)));
  return {};
}

UniqueHandle Terminal::OpenOutput(std::error_code& error) {
  std::lock_guard lock(mutex_);
  return Copy(state_->output, error);
}

UniqueHandle Terminal::OpenInput(std::error_code& error) {
  std::lock_guard lock(mutex_);
  return Copy(state_->input, error);  // a copy shares the pipe's PIPE_NOWAIT mode
}

NativeHandle Terminal::ChildEnd() const noexcept {
  return kInvalidHandle;
}

NativeHandle Terminal::Console() const noexcept {
  return AsNative(state_->console);
}

void Terminal::CloseChildEnd() noexcept {
  // The console's pipe ends were closed as soon as it had its own copies.
}

void Terminal::ChildEnded() noexcept {
  std::lock_guard lock(mutex_);
  try {
    state_->BeginClose();
  } catch (...) {
    // No thread to be had now: the destructor closes the console.
  }
}

std::error_code Terminal::Resize(TerminalSize size) {
  std::lock_guard lock(mutex_);
  if (state_->closer.joinable()) return Win32Error(ERROR_INVALID_HANDLE);  // closed or closing
  const HRESULT resized = Calls().resize(state_->console, ConsoleSize(size));
  if (FAILED(resized)) return HresultError(resized);
  return {};
}

std::string Terminal::EndOfInput(bool at_line_start) {
  // A console reading a line hands over nothing for a line that begins with Ctrl+Z, which a
  // program then takes as the end of its input. A line is handed over only by Enter (CR), so an
  // unfinished line is first ended by one.
  return at_line_start ? std::string("\x1a\r") : std::string("\r\x1a\r");
}

TerminalInput Terminal::CurrentInput() {
  return InitialInput();
}

TerminalInput Terminal::InitialInput() noexcept {
  // The pseudo-console hands the child its input through the console's own buffer, which takes a
  // line of any length.
  return TerminalInput{};
}

}  // namespace spawnlink::os
