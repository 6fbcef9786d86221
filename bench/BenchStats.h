#pragma once
// Nearest-rank percentiles of a sample, as every reader and the window benchmark report them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace spawnlink::bench {

// The nearest-rank p-th percentile (0 < p <= 100) of `values`; 0 for an empty sample.
// Sorts `values` in place.
template <typename T>
T Percentile(std::vector<T>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  rank = std::clamp<std::size_t>(rank, 1, values.size());
  return values[rank - 1];
}

inline double Micros(std::int64_t ns) noexcept {
  return static_cast<double>(ns) / 1e3;
}

}  // namespace spawnlink::bench
