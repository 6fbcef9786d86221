#pragma once
// Cuts a byte stream into lines at a separator, in place. The caller appends the bytes as they
// arrive to one buffer and calls Cut; each complete line comes out as a span of that buffer
// (without its separator), and the unfinished line stays at the end of the buffer, from
// LineStart(). The search is AnsiPos's: every byte counts (NUL too) and a match may not begin on a
// trail byte of a multibyte character. Bytes are searched once, so cutting is linear.
#include <cstddef>
#include <string_view>
#include <vector>

namespace spawnlink {

class LineSplitter {
 public:
  // A line as offset and length in the buffer.
  struct Span {
    std::size_t offset;
    std::size_t length;
  };

  // `buffer` is what it was at the last call with bytes appended. Adds a span for every line
  // completed since, in order. `separator` must not be empty. A separator that may lie inside a
  // multibyte character whose last bytes have not arrived yet waits for them (or for Finish).
  void Cut(std::string_view buffer, std::string_view separator, std::vector<Span>& spans);
  // The stream has ended: cuts what is left as a whole text, where a character cut off by the end
  // is single bytes. The unfinished line is then the stream's last line.
  void Finish(std::string_view buffer, std::string_view separator, std::vector<Span>& spans);
  // Where the unfinished line begins in the buffer.
  std::size_t LineStart() const noexcept { return start_; }
  // The caller moved the unfinished line to the front of its buffer (or of a new one).
  void Rebase() noexcept {
    scan_from_ -= start_;
    start_ = 0;
  }
  // The caller changed the bytes of the unfinished line (kept a tail of it): search it again.
  void Rescan() noexcept { scan_from_ = start_; }

 private:
  void Search(std::string_view buffer, std::string_view separator, std::vector<Span>& spans,
              bool at_end);

  std::size_t start_ = 0;      // first byte of the unfinished line
  std::size_t scan_from_ = 0;  // no match begins before this
};

}  // namespace spawnlink
