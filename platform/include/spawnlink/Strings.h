#pragma once
/// @file
/// Line sinks. TStrings is what a producer appends lines to; TStringList keeps them in memory.
#include <cstddef>
#include <deque>

#include <spawnlink/Export.h>
#include <spawnlink/String.h>

namespace spawnlink {

/// What a producer appends lines to: TSpawnlink's output sinks (TSpawnlink::SetOutputLines).
class SPAWNLINK_API TStrings {
 public:
  virtual ~TStrings() = default;
  /// Appends one line.
  virtual void Add(const String& S) = 0;
};

/// A TStrings that keeps its lines in memory, in the order they were added.
class SPAWNLINK_API TStringList : public TStrings {
 public:
  /// Appends `S` after the last line.
  void Add(const String& S) override { lines_.push_back(S); }
  /// How many lines it holds.
  std::size_t Count() const noexcept { return lines_.size(); }
  /// The line at `Index`, the first added at 0; throws std::out_of_range when `Index` is not less
  /// than Count().
  const String& operator[](std::size_t Index) const { return lines_.at(Index); }
  /// Removes the line at `Index`, which must be less than Count(); the lines after it move up.
  void Delete(std::size_t Index) { lines_.erase(lines_.begin() + static_cast<long>(Index)); }
  /// Removes every line.
  void Clear() noexcept { lines_.clear(); }
  /// Whether both hold the same lines in the same order.
  bool operator==(const TStringList& Other) const { return lines_ == Other.lines_; }

 private:
  std::deque<String> lines_;
};

}  // namespace spawnlink
