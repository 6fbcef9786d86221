#pragma once
// Starting a child for the platform tests with its output on a pipe we read.
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "Pipe.h"
#include "Process.h"

namespace spawnlink::testing {

struct Child {
  std::unique_ptr<os::Process> process;
  os::Pipe input;
  os::Pipe output;  // standard output and error both
};

// Starts `line` as `info` asks (its streams and line replaced) with its input and output on pipes.
inline std::error_code StartChild(std::string_view line, Child& child, os::StartInfo info) {
  if (auto error = os::CreatePipe(os::PipeDirection::ToChild, child.input)) return error;
  if (auto error = os::CreatePipe(os::PipeDirection::FromChild, child.output)) return error;
  info.command_line = line;
  info.std_input = child.input.child.get();
  info.std_output = child.output.child.get();
  info.std_error = child.output.child.get();
  std::error_code error = os::Process::Start(info, child.process);
  child.input.child.reset();
  child.output.child.reset();
  return error;
}

inline std::error_code StartChild(std::string_view line, Child& child,
                                  std::uint32_t priority_class = NormalPriorityClass) {
  os::StartInfo info;
  info.priority_class = priority_class;
  return StartChild(line, child, info);
}

// Reads `fd` until `done(text)` holds or the writers are gone; fails the test after 30 s.
template <typename Done>
std::string ReadUntil(os::NativeHandle fd, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string text;
  char buffer[4096];
  while (!done(text)) {
    os::IoResult read = os::ReadSome(fd, buffer, sizeof buffer);
    if (read.status == os::IoStatus::Ok) {
      text.append(buffer, read.bytes);
      continue;
    }
    if (read.status != os::IoStatus::WouldBlock) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "no more output within 30 s; got: " << text;
      break;
    }
    pollfd p{static_cast<int>(fd), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
  return text;
}

inline std::string ReadAll(os::NativeHandle fd) {
  return ReadUntil(fd, [](const std::string&) { return false; });
}

}  // namespace spawnlink::testing
