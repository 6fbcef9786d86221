#pragma once
// Cuts a byte stream into lines at a separator, in place. The caller appends the bytes as they
// arrive to one buffer and calls Cut; each complete line comes out as a span of that buffer
// (without its separator), and the unfinished line stays at the end of the buffer, from
// LineStart(). The search is AnsiPos's: every byte counts (NUL too) and a match may not begin on a
// trail byte of a multibyte character. Bytes are searched once, so cutting is linear.
//
// Rules may be added to the separator: a CR right before it is cut off with it (when that CR is a
// character of its own); with the separator LF, a lone CR ends a line too (every line end: LF,
// CR LF and CR, with a CR LF counted once); and a line that grows to a maximum length without a
// separator is cut there, at the last character boundary that keeps it within the maximum.
#include <cstddef>
#include <string_view>
#include <vector>

namespace spawnlink {

class LineSplitter {
 public:
  // What ended a line.
  enum class End : unsigned char {
    kSeparator,    // the separator
    kCRSeparator,  // the separator with the CR before it
    kLoneCR,       // a CR that no LF follows (rule lone_cr)
    kMaxLength,    // the maximum length
    kLast,         // the end of the stream, with no separator (set by the caller)
    kPiece,        // nothing: a piece of output that is not cut (rule uncut)
  };
  // A line as offset and length in the buffer, and what ended it.
  struct Span {
    std::size_t offset;
    std::size_t length;
    End end = End::kSeparator;
    // Rule lone_cr: the line before it ended at a lone CR and no LF came after that CR, so a
    // terminal draws this line over that one.
    bool in_place = false;
  };

  // How lines are cut: at `separator` (not empty), and by the optional rules above.
  struct Rules {
    std::string_view separator;
    bool drop_cr = false;        // a CR right before the separator goes with it
    std::size_t max_length = 0;  // 0: none
    bool lone_cr = false;        // with separator LF and drop_cr: a lone CR ends a line too
    // Nothing is cut: each call makes every byte not yet in a span one span, the separator and
    // the other rules aside.
    bool uncut = false;
  };

  // `buffer` is what it was at the last call with bytes appended. Adds a span for every line
  // completed since, in order. `separator` must not be empty. A separator that may lie inside a
  // multibyte character whose last bytes have not arrived yet waits for them (or for Finish).
  void Cut(std::string_view buffer, const Rules& rules, std::vector<Span>& spans);
  void Cut(std::string_view buffer, std::string_view separator, std::vector<Span>& spans) {
    Cut(buffer, Rules{separator}, spans);
  }
  // The stream has ended: cuts what is left as a whole text, where a character cut off by the end
  // is single bytes. The unfinished line is then the stream's last line.
  // A line longer than the maximum is cut at the maximum here even when too few bytes follow it
  // to tell whether a separator begins there.
  void Finish(std::string_view buffer, const Rules& rules, std::vector<Span>& spans);
  void Finish(std::string_view buffer, std::string_view separator, std::vector<Span>& spans) {
    Finish(buffer, Rules{separator}, spans);
  }
  // Rule lone_cr: whether the unfinished line ends with a CR, which ends the line unless a LF
  // follows (then the CR LF does); `buffer` is what it was at the last call.
  bool WaitsAtCR(std::string_view buffer, const Rules& rules) const noexcept {
    return rules.lone_cr && buffer.size() > start_ && buffer.back() == '\r';
  }
  // Rule lone_cr: no LF came after that CR in time: it ends the line by itself (End::kLoneCR).
  // A LF that comes next, with no byte between, completes that CR LF and is dropped.
  void EndAtCR(std::string_view buffer, const Rules& rules, std::vector<Span>& spans);
  // The length of the part of `text` (which begins on a character boundary, as a line does) that
  // ends with a whole character: a last character whose bytes the end of `text` cuts off is left
  // out, as its rest may still come, the way a line cut at the maximum length keeps it whole.
  static std::size_t WholeCharacters(std::string_view text);
  // Rule lone_cr: whether the unfinished line is drawn over the last line (Span::in_place).
  bool NextInPlace() const noexcept { return over_cr_; }
  // Where the unfinished line begins in the buffer.
  std::size_t LineStart() const noexcept { return start_; }
  // The caller moved the unfinished line to the front of its buffer (or of a new one).
  void Rebase() noexcept {
    scan_from_ -= start_;
    start_ = 0;
  }
  // The caller changed the bytes of the unfinished line (kept a tail of it): search it again.
  void Rescan() noexcept { scan_from_ = start_; }
  // The caller took `bytes` of the unfinished line out of the buffer (they come before
  // LineStart()); they count towards the maximum length until the line is cut.
  void Carried(std::size_t bytes) noexcept { carried_ += bytes; }

 private:
  // Rule uncut: every byte not yet in a span becomes one.
  void TakeAll(std::string_view buffer, std::vector<Span>& spans);
  void Search(std::string_view buffer, const Rules& rules, std::vector<Span>& spans, bool at_end);
  // Cut for a separator that may begin at any byte, while no line reaches the maximum length;
  // false when one does, with the search to go on from where it stopped.
  bool CutPlain(std::string_view buffer, const Rules& rules, std::vector<Span>& spans);
  // Rule lone_cr: adds a line that ends at `end`, telling whether it is drawn in place.
  void AddAnyEnd(std::vector<Span>& spans, std::size_t length, End end);
  // Cut under rule lone_cr: at LF, CR LF or a lone CR, and at the maximum length.
  void CutAnyEnd(std::string_view buffer, const Rules& rules, std::vector<Span>& spans,
                 bool at_end);

  std::size_t start_ = 0;      // first byte of the unfinished line
  std::size_t scan_from_ = 0;  // no match begins before this
  std::size_t carried_ = 0;    // bytes of the unfinished line that the caller holds
  bool after_cr_ = false;      // EndAtCR ended the last line and no byte has come since
  bool over_cr_ = false;       // the last line ended at a lone CR and no LF has come since
};

}  // namespace spawnlink
