#include "LineStore.h"

#include <algorithm>
#include <cstring>

namespace spawnlink::demo {

std::size_t TLineStore::Append(std::string_view Line) {
  if (blocks_.empty() || Line.size() > free_bytes_) {
    // A line longer than a block gets a block of its own size.
    const std::size_t size = std::max(kBlockBytes, Line.size());
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(size), size, 0});
    free_ = blocks_.back().bytes.get();
    free_bytes_ = size;
  }
  if (!Line.empty()) std::memcpy(free_, Line.data(), Line.size());
  spans_.emplace_back(free_, Line.size());
  ++blocks_.back().lines;
  free_ += Line.size();
  free_bytes_ -= Line.size();
  std::size_t dropped = 0;
  while (spans_.size() > limit_) {
    DropFirst();
    ++dropped;
  }
  return dropped;
}

void TLineStore::DropFirst() {
  spans_.pop_front();
  ++first_;
  Block& oldest = blocks_.front();
  --oldest.lines;
  if (oldest.lines > 0) return;
  if (blocks_.size() > 1) {
    blocks_.pop_front();
  } else {
    // The only block is empty: it is filled again from its start.
    free_ = oldest.bytes.get();
    free_bytes_ = oldest.size;
  }
}

void TLineStore::DropLast(std::size_t Count) {
  for (; Count > 0 && !spans_.empty(); --Count) {
    const std::string_view line = spans_.back();
    spans_.pop_back();
    // Blocks after the one holding the line hold none any more.
    while (blocks_.back().lines == 0) blocks_.pop_back();
    Block& last = blocks_.back();
    --last.lines;
    // The line was the last thing written in its block: the block is filled again from there.
    free_ = last.bytes.get() + (line.data() - last.bytes.get());
    free_bytes_ = last.size - static_cast<std::size_t>(free_ - last.bytes.get());
  }
}

void TLineStore::Clear() noexcept {
  first_ += spans_.size();
  spans_.clear();
  blocks_.clear();
  free_ = nullptr;
  free_bytes_ = 0;
}

std::size_t TLineStore::SetLimit(std::size_t Lines) {
  limit_ = std::max<std::size_t>(1, Lines);
  std::size_t dropped = 0;
  while (spans_.size() > limit_) {
    DropFirst();
    ++dropped;
  }
  return dropped;
}

}  // namespace spawnlink::demo
