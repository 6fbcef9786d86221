#pragma once
// TRunFeed: the link from components' standard output to one component's standard input
// (TSpawnlink::SetOutputTo). The receiving component makes it and shares it with the components
// set to feed it, so that neither side holds a pointer to the other that could dangle. Main
// thread only.
#include <cstddef>

#include "UniqueHandle.h"

namespace spawnlink {

class TSpawnlink;

struct TRunFeed {
  // The component that reads; null once it is gone.
  TSpawnlink* Receiver = nullptr;
  // How many components have their output set to go to the receiver: while any has, each of the
  // receiver's runs reads from a chain pipe instead of from the host.
  std::size_t Senders = 0;
  // The chain pipe's write end, from a start of the receiver until the start of a sender takes it
  // (or the receiver's run ends first).
  os::UniqueHandle WriteEnd;
};

}  // namespace spawnlink
