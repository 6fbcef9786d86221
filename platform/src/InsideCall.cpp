#include "InsideCall.h"

namespace spawnlink::detail {
namespace {

// Only the main thread marks its calls; a worker's are never counted.
thread_local std::size_t depth = 0;

}  // namespace

InsideCall::InsideCall() noexcept {
  ++depth;
}

InsideCall::~InsideCall() {
  --depth;
}

bool InsideMainThreadCall() noexcept {
  return depth > 0;
}

}  // namespace spawnlink::detail
