// Terminal on Windows: not available in this build.
#include "Terminal.h"

#include <spawnlink/StartError.h>

namespace spawnlink::os {

struct Terminal::State {};

Terminal::Terminal(std::unique_ptr<State> state) : state_(std::move(state)) {}
Terminal::~Terminal() = default;
std::error_code Terminal::Create(TerminalSize, std::unique_ptr<Terminal>&) {
  return StartError::kTerminalUnavailable;
}
UniqueHandle Terminal::OpenOutput(std::error_code&) {
  return UniqueHandle();
}
UniqueHandle Terminal::OpenInput(std::error_code&) {
  return UniqueHandle();
}
NativeHandle Terminal::ChildEnd() const noexcept {
  return kInvalidHandle;
}
void Terminal::CloseChildEnd() noexcept {}
void Terminal::ChildEnded() noexcept {}
std::error_code Terminal::Resize(TerminalSize) {
  return StartError::kTerminalUnavailable;
}
std::string Terminal::EndOfInput(bool) {
  return {};
}

}  // namespace spawnlink::os
