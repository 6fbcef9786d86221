#pragma once
// The record of a run's end: why it ended (who stopped it, or how the child ended by itself) and
// the exit code OnExit reports, from what the system reported of the child's end and what the
// run did to stop it. Pure functions, so that every rule is shown by a table of cases.
#include <cstdint>

#include <spawnlink/SpawnlinkTypes.h>

#include "Process.h"
#include "StopSchedule.h"

namespace spawnlink {

// How a run ended. `failed`: the run failed after its start. A stop of the run's that was sent
// to the child while it ran (`detail.stop_requested`) gives the stop's reason when its signal or
// termination ended the child, and for the time-out also when it had asked the child to stop
// (with a grace) and the child then exited: the run was stopped, whatever the child answered. A
// child that exited after nothing but a kill, or answered Terminate's request, keeps erExited.
TExitInfo ExitInfoOf(const os::ExitDetail& detail, TStopSchedule::Cause cause, bool failed);

// The exit code OnExit reports for `exit`, where `child_code` is the process's exit code: 0 for a
// run the component stopped (the stop's code), also when the child answered the stop with a
// status of its own; RunFailedExitCode for a failed run; otherwise `child_code`.
std::uint32_t ExitCodeOf(const TExitInfo& exit, std::uint32_t child_code) noexcept;

}  // namespace spawnlink
