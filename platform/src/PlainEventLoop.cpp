// The members of PlainEventLoop that are the same on every platform; the rest is in
// PlainEventLoop_posix.cpp and PlainEventLoop_windows.cpp.
#include <utility>

#include <spawnlink/PlainEventLoop.h>

namespace spawnlink {

void PlainEventLoop::SetOnWriteError(
    std::function<void(Output output, std::error_code error)> on_error) {
  on_write_error_ = std::move(on_error);
}

void PlainEventLoop::SetOutputLimit(std::size_t limit) noexcept {
  output_limit_ = limit;
}

bool PlainEventLoop::HoldsCalls() const noexcept {
  return output_limit_ > 0 &&
         Pending(Output::kStandardOutput) + Pending(Output::kStandardError) > output_limit_;
}

}  // namespace spawnlink
