#pragma once
// A growable byte buffer that a reader fills in place: Append space, read into it, Commit what was
// read. Unlike std::string it never fills new space before use.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace spawnlink {

class ByteBuffer {
 public:
  // At least `count` writable bytes after the content; valid until the next change.
  char* Space(std::size_t count) {
    if (capacity_ - size_ < count) Grow(size_ + count);
    return data_.get() + size_;
  }
  // How many bytes fit after the content without growing.
  std::size_t Free() const noexcept { return capacity_ - size_; }
  // The first `count` bytes of the space become content.
  void Commit(std::size_t count) noexcept { size_ += count; }

  void Assign(std::string_view bytes) {
    size_ = 0;
    if (bytes.empty()) return;  // nothing to copy, and no storage may exist yet
    std::memcpy(Space(bytes.size()), bytes.data(), bytes.size());
    size_ = bytes.size();
  }
  void Clear() noexcept { size_ = 0; }
  // Takes `storage` of `capacity` bytes as the (empty) buffer's storage.
  void Adopt(std::unique_ptr<char[]> storage, std::size_t capacity) noexcept {
    data_ = std::move(storage);
    capacity_ = data_ ? capacity : 0;
    size_ = 0;
  }
  // Gives up the storage, leaving the buffer empty; null when it has none.
  std::unique_ptr<char[]> Release(std::size_t& capacity) noexcept {
    capacity = capacity_;
    capacity_ = size_ = 0;
    return std::move(data_);
  }
  // Keeps the first `count` bytes (at most the size).
  void Truncate(std::size_t count) noexcept { size_ = count < size_ ? count : size_; }

  std::size_t size() const noexcept { return size_; }
  char* data() noexcept { return data_.get(); }
  const char* data() const noexcept { return data_.get(); }
  std::string_view view() const noexcept { return {data_.get(), size_}; }

 private:
  void Grow(std::size_t needed) {
    std::size_t capacity = capacity_ == 0 ? 16 * 1024 : capacity_;
    while (capacity < needed) capacity *= 2;
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace spawnlink
