#pragma once
// Cuts the bytes of the console's own standard input into lines: each ends at LF, and one CR
// right before the LF is dropped. A line may arrive in pieces; the unfinished part is kept.
#include <functional>
#include <string>
#include <string_view>

namespace spawnlink::console {

class InputLines {
 public:
  explicit InputLines(std::function<void(const std::string& line)> on_line)
      : on_line_(std::move(on_line)) {}

  // Hands every line completed by `bytes` to the callback, in order.
  void Feed(std::string_view bytes);
  // At the end of input: takes the unfinished last line, the bytes after the last LF exactly as
  // they came (a CR among them included: no line end was read), so that none is lost. Empty when
  // the input ended with its LF.
  std::string TakeRest();

 private:
  std::function<void(const std::string& line)> on_line_;
  std::string pending_;
};

}  // namespace spawnlink::console
