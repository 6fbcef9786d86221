#pragma once
// Line sinks. TStrings is what a producer appends lines to; TStringList keeps them in memory.
#include <cstddef>
#include <deque>

#include <spawnlink/Export.h>
#include <spawnlink/String.h>

namespace spawnlink {

class SPAWNLINK_API TStrings {
 public:
  virtual ~TStrings() = default;
  virtual void Add(const String& S) = 0;
};

class SPAWNLINK_API TStringList : public TStrings {
 public:
  void Add(const String& S) override { lines_.push_back(S); }
  std::size_t Count() const noexcept { return lines_.size(); }
  const String& operator[](std::size_t Index) const { return lines_.at(Index); }
  void Delete(std::size_t Index) { lines_.erase(lines_.begin() + static_cast<long>(Index)); }
  void Clear() noexcept { lines_.clear(); }

 private:
  std::deque<String> lines_;
};

}  // namespace spawnlink
