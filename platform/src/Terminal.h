#pragma once
// A pseudo-terminal for one child: the child's end becomes its standard input and output (and, on
// POSIX, its controlling terminal); our end reads what the child writes there and writes what it
// reads. On POSIX echo is off, so input sent to the child does not come back as output, and the
// terminal's own output processing stays on (a LF from the child arrives as CR LF). On Windows the
// output is what the console shows, with its control sequences; echo is the console's own input
// mode, which the child sets (a console reading a line echoes it unless told not to).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "UniqueHandle.h"

namespace spawnlink::os {

struct TerminalSize {
  std::uint16_t columns = 80;
  std::uint16_t rows = 24;
};

// How the terminal takes the child's input at a moment: in canonical mode (POSIX, line editing
// on) the line discipline holds at most kMaxLine bytes of a line before its end and drops the
// rest without a word; other modes take any length.
struct TerminalInput {
  static constexpr std::size_t kMaxLine = 4095;
  bool canonical = false;
  std::array<bool, 256> line_end{};  // the bytes that end a line (or hand it over) there
};

class Terminal {
 public:
  // Makes a terminal of `size` (a dimension of 0 counts as 1). Fails where the system has no
  // pseudo-terminal (StartError::kTerminalUnavailable) or with the system's error.
  static std::error_code Create(TerminalSize size, std::unique_ptr<Terminal>& terminal);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Our end, as a new handle of its own each time: one to read the child's output, one to write
  // its input. Non-blocking, never inherited; invalid when the system gives no more handles.
  UniqueHandle OpenOutput(std::error_code& error);
  UniqueHandle OpenInput(std::error_code& error);
  // The child's end, to hand to its start; closed by CloseChildEnd once the child has it, so that
  // the terminal reports its end once the child and what it started have closed theirs.
  // kInvalidHandle on Windows, where the child is attached to the console by its start instead.
  NativeHandle ChildEnd() const noexcept;
  void CloseChildEnd() noexcept;
  // The pseudo-console a child's start attaches the child to (Windows, an HPCON); kInvalidHandle
  // on POSIX, where the child takes ChildEnd.
  NativeHandle Console() const noexcept;

  // The child has ended. On Windows the pseudo-console is closed then, so that its output ends
  // once what the child wrote has been read; nothing is needed on POSIX. Any thread.
  void ChildEnded() noexcept;

  // Gives the terminal a new size; the child learns of it as of a resized terminal (SIGWINCH on
  // POSIX). Any thread.
  std::error_code Resize(TerminalSize size);
  // The bytes that make a child reading the terminal see the end of its input. POSIX: the
  // terminal's end-of-file character, twice when the last byte written was not a line end (the
  // first one only hands over the unfinished line). Windows: Ctrl+Z and Enter, after an Enter that
  // hands over an unfinished line.
  std::string EndOfInput(bool at_line_start);
  // How the terminal takes input now; the child may change it at any time. Any thread.
  TerminalInput CurrentInput();
  // How a terminal takes input once made, before its child changed anything.
  static TerminalInput InitialInput() noexcept;

  struct State;  // platform state, defined by each implementation

 private:
  explicit Terminal(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  std::mutex mutex_;  // Resize against the rest
};

}  // namespace spawnlink::os
