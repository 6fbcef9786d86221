// Terminal on POSIX: a pseudo-terminal pair. Our end is the master, the child's the slave, opened
// without becoming our own controlling terminal; the child makes it its own once it leads its
// session (Process).
#include "Terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace spawnlink::os {

struct Terminal::State {
  UniqueHandle master;
  UniqueHandle slave;
};

namespace {

std::error_code Errno() {
  return {errno, std::system_category()};
}

winsize WindowSize(TerminalSize size) {
  winsize ws{};
  ws.ws_col = std::max<std::uint16_t>(size.columns, 1);
  ws.ws_row = std::max<std::uint16_t>(size.rows, 1);
  return ws;
}

// A copy of `fd` numbered 3 or above, close-on-exec, so that placing the child's streams onto 0,
// 1 and 2 can never overwrite it.
int CopyAbove2(int fd) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// The slave of `master`, opened through the master itself where the kernel allows (no path to
// look up, so nothing can swap it), else by its name.
int OpenSlave(int master) {
  int slave = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave >= 0 || (errno != EINVAL && errno != ENOTTY)) return slave;
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) return -1;
  return ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

Terminal::Terminal(std::unique_ptr<State> state) : state_(std::move(state)) {}

Terminal::~Terminal() = default;

std::error_code Terminal::Create(TerminalSize size, std::unique_ptr<Terminal>& terminal) {
  auto state = std::make_unique<State>();
  const int opened = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return Errno();
  UniqueHandle first(opened);
  const int master = CopyAbove2(opened);
  if (master < 0) return Errno();
  state->master.reset(master);
  first.reset();
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) return Errno();
  const int flags = ::fcntl(master, F_GETFL);
  if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) return Errno();

  const int slave_opened = OpenSlave(master);
  if (slave_opened < 0) return Errno();
  UniqueHandle slave_first(slave_opened);
  const int slave = CopyAbove2(slave_opened);
  if (slave < 0) return Errno();
  state->slave.reset(slave);
  slave_first.reset();

  // Echo off: what is sent to the child is not read back as its output. The rest (line editing,
  // the interrupt characters, CR LF on output) stays as a terminal has it.
  termios modes{};
  if (::tcgetattr(slave, &modes) != 0) return Errno();
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  if (::tcsetattr(slave, TCSANOW, &modes) != 0) return Errno();
  const winsize ws = WindowSize(size);
  if (::ioctl(master, TIOCSWINSZ, &ws) != 0) return Errno();

  terminal.reset(new Terminal(std::move(state)));
  return {};
}

UniqueHandle Terminal::OpenOutput(std::error_code& error) {
  std::lock_guard lock(mutex_);
  UniqueHandle copy(CopyAbove2(static_cast<int>(state_->master.get())));
  if (!copy.valid()) error = Errno();
  return copy;
}

UniqueHandle Terminal::OpenInput(std::error_code& error) {
  return OpenOutput(error);  // the master reads and writes
}

NativeHandle Terminal::ChildEnd() const noexcept {
  return state_->slave.get();
}

NativeHandle Terminal::Console() const noexcept {
  return kInvalidHandle;
}

void Terminal::CloseChildEnd() noexcept {
  std::lock_guard lock(mutex_);
  state_->slave.reset();
}

void Terminal::ChildEnded() noexcept {}

std::error_code Terminal::Resize(TerminalSize size) {
  std::lock_guard lock(mutex_);
  const winsize ws = WindowSize(size);
  // The kernel sends SIGWINCH to the terminal's foreground process group.
  if (::ioctl(static_cast<int>(state_->master.get()), TIOCSWINSZ, &ws) != 0) return Errno();
  return {};
}

std::string Terminal::EndOfInput(bool at_line_start) {
  std::lock_guard lock(mutex_);
  // The child may have changed the character; a terminal without one takes Ctrl+D.
  char end_of_file = '\x04';
  termios modes{};
  if (::tcgetattr(static_cast<int>(state_->master.get()), &modes) == 0 &&
      modes.c_cc[VEOF] != _POSIX_VDISABLE) {
    end_of_file = static_cast<char>(modes.c_cc[VEOF]);
  }
  return std::string(at_line_start ? 1 : 2, end_of_file);
}

namespace {

// How a terminal in `modes` takes input: what ends a line in canonical mode, after the input
// translation (a CR becomes a LF with ICRNL, is dropped with IGNCR).
TerminalInput InputOf(const termios& modes) {
  TerminalInput input;
  input.canonical = (modes.c_lflag & ICANON) != 0;
  input.line_end['\n'] = true;
  if ((modes.c_iflag & ICRNL) != 0 && (modes.c_iflag & IGNCR) == 0) input.line_end['\r'] = true;
  for (const int slot : {VEOF, VEOL, VEOL2}) {
    const cc_t c = modes.c_cc[slot];
    if (c != _POSIX_VDISABLE) input.line_end[c] = true;
  }
  return input;
}

}  // namespace

TerminalInput Terminal::CurrentInput() {
  std::lock_guard lock(mutex_);
  termios modes{};
  if (::tcgetattr(static_cast<int>(state_->master.get()), &modes) != 0) return InitialInput();
  return InputOf(modes);
}

TerminalInput Terminal::InitialInput() noexcept {
  // A new terminal's modes (Create leaves all but echo as they come): line editing, CR read as
  // LF, Ctrl+D as the end of input.
  TerminalInput input;
  input.canonical = true;
  input.line_end['\n'] = input.line_end['\r'] = input.line_end['\x04'] = true;
  return input;
}

}  // namespace spawnlink::os
