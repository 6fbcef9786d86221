#pragma once
// How many descriptors this process has open (POSIX), to show that runs leave none behind.

namespace spawnlink::testing {

int OpenDescriptorCount();

}  // namespace spawnlink::testing
