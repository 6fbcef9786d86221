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
#include <climits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include <spawnlink/StartError.h>

#include "PipeEnd_windows.h"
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

// A pipe whose child end goes to the console, which takes its own copy: neither end is inherited.
std::error_code ConsolePipe(PipeDirection direction, UniqueHandle& ours, UniqueHandle& consoles) {
  Pipe pipe;
  if (auto error = CreatePipe(direction, pipe)) return error;
  ours = std::move(pipe.parent);
  consoles = std::move(pipe.child);
  return {};
}

// A pipe end of its own on a non-inheritable copy of `end`'s handle; invalid on failure with
// `error` set.
UniqueHandle Copy(const UniqueHandle& end, std::error_code& error) {
  const PipeEnd* original = PipeEnd::Named(end.get());
  HANDLE copy = nullptr;
  if (original == nullptr ||
      !::DuplicateHandle(::GetCurrentProcess(), original->handle(), ::GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    error = original == nullptr ? Win32Error(ERROR_INVALID_HANDLE) : LastWin32Error();
    return UniqueHandle();
  }
  UniqueHandle handle(AsNative(copy));
  try {
    return PipeEnd::Own(std::make_unique<PipeEnd>(std::move(handle), original->direction()));
  } catch (const std::system_error& failure) {
    error = failure.code();
  } catch (const std::bad_alloc&) {
    error = std::make_error_code(std::errc::not_enough_memory);
  }
  return UniqueHandle();
}

}  // namespace

struct Terminal::State {
  ConsoleHandle console = nullptr;
  UniqueHandle output;  // ours (a PipeEnd): reads what the console writes
  UniqueHandle input;   // ours (a PipeEnd): writes what the console reads
  UniqueHandle closed;  // an event, set once ClosePseudoConsole has returned
  std::thread closer;   // runs ClosePseudoConsole once asked to

  // Closes the console on `closer`, once; the caller holds the terminal's mutex.
  void BeginClose() {
    if (console == nullptr || closer.joinable()) return;
    closer = std::thread([this] {
      Calls().close(console);
      ::SetEvent(AsHandle(closed));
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
  // be read ends: each round waits for the read in flight or the close's end.
  char discarded[4096];
  for (;;) {
    const IoResult read = ReadSome(state_->output.get(), discarded, sizeof discarded);
    if (read.status == IoStatus::Ok) continue;
    if (read.status != IoStatus::WouldBlock) break;  // the console has closed its end
    PipeEnd* output = PipeEnd::Named(state_->output.get());
    const HANDLE waits[] = {AsHandle(state_->closed), output->PrepareRead().event};
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
  }
  ::WaitForSingleObject(AsHandle(state_->closed), INFINITE);
  state_->closer.join();
}

std::error_code Terminal::Create(TerminalSize size, std::unique_ptr<Terminal>& terminal) {
  const ConsoleCalls& calls = Calls();
  if (!calls.available()) return StartError::kTerminalUnavailable;

  auto state = std::make_unique<State>();
  HANDLE closed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (closed == nullptr) return LastWin32Error();
  state->closed.reset(AsNative(closed));
  UniqueHandle console_input;   // the console reads the child's input here
  UniqueHandle console_output;  // the console writes the child's output here
  if (auto error = ConsolePipe(PipeDirection::ToChild, state->input, console_input)) return error;
  if (auto error = ConsolePipe(PipeDirection::FromChild, state->output, console_output)) {
    return error;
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
  return Copy(state_->input, error);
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
