#pragma once
// The host-death guards of this process (POSIX, through /proc): the living processes named
// spawnlink-guard that this process holds a pidfd of. A host has one from its first run that dies
// with it on; the guard is no child of the host, so it is found through the host's pidfds.
#include <vector>

namespace spawnlink::bench {

std::vector<long> HostGuardPids();

}  // namespace spawnlink::bench
