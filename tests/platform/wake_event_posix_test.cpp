// WakeEvent on POSIX: an eventfd that stays readable from its first Signal until its Clear.
#include <poll.h>

#include <gtest/gtest.h>

#include "WakeEvent.h"

namespace os = spawnlink::os;

namespace {

bool Readable(os::NativeHandle fd) {
  pollfd p{static_cast<int>(fd), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

}  // namespace

TEST(WakeEvent, StaysSetUntilCleared) {
  os::WakeEvent wake;
  EXPECT_FALSE(Readable(wake.native()));
  wake.Signal();
  wake.Signal();
  EXPECT_TRUE(Readable(wake.native()));
  EXPECT_TRUE(Readable(wake.native()));
  wake.Clear();  // one Clear for any number of Signals
  EXPECT_FALSE(Readable(wake.native()));
  wake.Clear();
  EXPECT_FALSE(Readable(wake.native()));
}
