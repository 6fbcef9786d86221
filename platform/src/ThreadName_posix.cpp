// Thread names on POSIX: pthread_setname_np, which Linux limits to 15 bytes.
#include "ThreadName.h"

#include <pthread.h>

#include <cstring>

namespace spawnlink::detail {

void NameCurrentThread(const char* name) noexcept {
  char kept[16];
  std::strncpy(kept, name, sizeof kept - 1);
  kept[sizeof kept - 1] = '\0';
  (void)pthread_setname_np(pthread_self(), kept);
}

}  // namespace spawnlink::detail
