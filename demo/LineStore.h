#pragma once
// TLineStore: a list of byte lines packed into large blocks, so that keeping many lines costs one
// allocation per block instead of one per line. It keeps at most Limit() lines: an append beyond
// it drops the oldest line, and a block goes as soon as none of its lines is left, so the memory
// held follows the lines kept. Lines can also be taken off the end and all at once.
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <string_view>

namespace spawnlink::demo {

class TLineStore {
 public:
  // Appends `Line`; returns how many of the oldest lines went to stay within the limit.
  std::size_t Append(std::string_view Line);
  // Removes the last `Count` lines (all when it holds fewer).
  void DropLast(std::size_t Count);
  void Clear() noexcept;
  // Sets the most lines kept (at least 1); returns how many of the oldest lines went.
  std::size_t SetLimit(std::size_t Lines);
  std::size_t Limit() const noexcept { return limit_; }

  std::size_t Count() const noexcept { return spans_.size(); }
  // How many lines were ever taken off the front (dropped or cleared): the line at index 0 is
  // the one appended as number First() since the store was made.
  std::size_t First() const noexcept { return first_; }
  // Valid until that line is removed.
  std::string_view operator[](std::size_t Index) const { return spans_[Index]; }

 private:
  static constexpr std::size_t kBlockBytes = 1 << 20;
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
    std::size_t lines;  // how many of the kept lines are in it
  };
  void DropFirst();

  std::deque<Block> blocks_;
  char* free_ = nullptr;  // the unused end of the last block
  std::size_t free_bytes_ = 0;
  std::deque<std::string_view> spans_;
  std::size_t limit_ = std::numeric_limits<std::size_t>::max();
  std::size_t first_ = 0;
};

}  // namespace spawnlink::demo
