#pragma once
// Cuts a byte stream into lines at a separator. Bytes are fed as they arrive; complete lines come
// out without their separator, and what follows the last separator is carried over to the next
// feed. The search is AnsiPos's: every byte counts (NUL too) and a match may not begin on a trail
// byte of a multibyte character. Rescanning is avoided, so feeding is linear in the bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace spawnlink {

class LineSplitter {
 public:
  // A line as offset and length in `Lines` storage.
  struct Span {
    std::size_t offset;
    std::size_t length;
  };

  // Appends `bytes`, cuts every complete line at `separator` (which must not be empty) and adds
  // the lines, in order, to `lines` (bytes) and `spans` (their places in `lines`).
  void Feed(std::string_view bytes, std::string_view separator, std::string& lines,
            std::vector<Span>& spans);
  // The bytes after the last separator.
  std::string_view Remainder() const noexcept { return std::string_view(buffer_).substr(start_); }
  void Clear() noexcept;

 private:
  std::string buffer_;
  std::size_t start_ = 0;      // first byte of the unfinished line
  std::size_t scan_from_ = 0;  // no match begins before this
};

}  // namespace spawnlink
