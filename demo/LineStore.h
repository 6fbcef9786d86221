#pragma once
// TLineStore: an append-only list of byte lines packed into large blocks, so that keeping
// millions of lines costs one allocation per block instead of one per line.
#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace spawnlink::demo {

class TLineStore {
 public:
  void Append(std::string_view Line);
  std::size_t Count() const noexcept { return spans_.size(); }
  // Valid as long as the store lives.
  std::string_view operator[](std::size_t Index) const { return spans_[Index]; }

 private:
  static constexpr std::size_t kBlockBytes = 1 << 20;

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the unused end of the last block
  std::size_t free_bytes_ = 0;
  std::deque<std::string_view> spans_;
};

}  // namespace spawnlink::demo
