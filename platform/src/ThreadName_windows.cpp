// Thread names on Windows: left as they are. SetThreadDescription exists only from Windows 10
// 1607 on, and naming is no more than a help to the system's tools.
#include "ThreadName.h"

namespace spawnlink::detail {

void NameCurrentThread(const char*) noexcept {}

}  // namespace spawnlink::detail
