#include "LineStore.h"

#include <algorithm>
#include <cstring>

namespace spawnlink::demo {

void TLineStore::Append(std::string_view Line) {
  if (Line.size() > free_bytes_) {
    // A line longer than a block gets a block of its own size.
    const std::size_t size = std::max(kBlockBytes, Line.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    free_bytes_ = size;
  }
  if (!Line.empty()) std::memcpy(free_, Line.data(), Line.size());
  spans_.emplace_back(free_, Line.size());
  free_ += Line.size();
  free_bytes_ -= Line.size();
}

}  // namespace spawnlink::demo
