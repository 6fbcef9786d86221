#pragma once
// One run of spawnlink-console: a TSpawnlink on a plain main loop, its events written as lines
// to standard output and standard error, standard input sent to the child line by line, the
// first SIGINT or SIGTERM stopping the child.
#include "ConsoleOptions.h"

namespace spawnlink::console {

// Runs the child of `options` until its run has ended; returns the console's exit status.
int RunConsole(const ConsoleOptions& options);

}  // namespace spawnlink::console
