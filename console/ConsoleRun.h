#pragma once
// One run of spawnlink-console: a TSpawnlink on a plain main loop, its events written as lines
// to standard output and standard error (queued, and written as fast as they are read: the main
// thread never blocks in a write), standard input sent to the child line by line and closed at its
// end, the first stop signal stopping the child, a second one cutting its grace short and one
// more ending the console at once.
#include "ConsoleOptions.h"

namespace spawnlink::console {

// Runs the child of `options` until its run has ended; returns the console's exit status.
int RunConsole(const ConsoleOptions& options);

}  // namespace spawnlink::console
