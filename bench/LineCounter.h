#pragma once
// Counts the lines of one byte stream as it arrives, for the readers that cut lines themselves.
// A line is counted with its separator; bytes after the last separator count as one more line
// (without a separator) when the stream ends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace spawnlink::bench {

class LineCounter {
 public:
  // `on_line` is called with each complete line (without its LF) when `keep_lines` is true;
  // otherwise lines are only counted, and no byte is copied.
  template <typename OnLine>
  void Feed(const char* data, std::size_t size, bool keep_lines, OnLine&& on_line) {
    bytes_ += size;
    const char* end = data + size;
    const char* p = data;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      if (!lf) break;
      ++lines_;
      if (keep_lines) {
        if (carry_.empty()) {
          on_line(std::string_view(p, lf - p));
        } else {
          carry_.append(p, lf - p);
          on_line(std::string_view(carry_));
          carry_.clear();
        }
      }
      p = lf + 1;
    }
    if (p < end) {
      open_line_ = true;
      if (keep_lines) carry_.append(p, end - p);
    } else if (size > 0) {
      open_line_ = false;
    }
  }

  // Counts the unterminated remainder once the stream has ended.
  void End() {
    if (open_line_) ++lines_;
    open_line_ = false;
    carry_.clear();
  }

  std::uint64_t lines() const noexcept { return lines_; }
  std::uint64_t bytes() const noexcept { return bytes_; }

 private:
  std::uint64_t lines_ = 0;
  std::uint64_t bytes_ = 0;
  bool open_line_ = false;
  std::string carry_;
};

}  // namespace spawnlink::bench
