#pragma once
// One run of spawnlink-console: a TSpawnlink on a plain main loop, its events written as lines
// to standard output and standard error (queued, and written as fast as they are read: the main
// thread never blocks in a write), standard input sent to the child line by line, the first stop
// signal stopping the child and a second one ending the console at once.
#include "ConsoleOptions.h"

namespace spawnlink::console {

// Runs the child of `options` until its run has ended; returns the console's exit status.
int RunConsole(const ConsoleOptions& options);

}  // namespace spawnlink::console
