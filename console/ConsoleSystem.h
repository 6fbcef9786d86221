#pragma once
// What the console does differently on each operating system, in ConsoleSystem_posix.cpp and
// ConsoleSystem_windows.cpp.
#include <system_error>

#include <spawnlink/SpawnlinkTypes.h>

namespace spawnlink::console {

// The system's own text line end: what the console ends the lines of its own input with unless
// --input-line-end says otherwise, so that a child reading text in the usual way gets the lines
// it expects (LF on POSIX, CR LF on Windows).
TLFChar SystemTextLineEnd() noexcept;

// Opens each standard descriptor the console was started without on the null device, before
// anything else can take its number (a pipe of its own there would get its output lines). False
// when that cannot be done. Nothing to do where the system has no such numbers.
bool OpenMissingStandardDescriptors() noexcept;

// Sets the signals a run depends on: a reader that goes away (`| head`) shows as a failed write
// instead of killing the console and leaving the child unreported (SIGPIPE ignored; children
// still start with it at its default), and the system keeps each child's status for the runner
// (SIGCHLD at its default). Nothing to do where the system has no such signals.
void PrepareSignalsForRuns() noexcept;

// Whether `error`, a failed write to one of the console's outputs, says that its reader has gone
// (the pipe's other end closed: `spawnlink-console ... | head -1`).
bool IsReaderGoneError(const std::error_code& error) noexcept;

// The status of a console whose reader has gone: that of a program SIGPIPE ended (141), as a
// filter in a pipeline reports it; 1 where the system has no such signal.
int ReaderGoneStatus() noexcept;

// Whether `error`, a start's cause, is one of the system's own codes for a program that was found
// but cannot be executed, beyond the portable ones ExitStatus.h checks.
bool IsSystemCannotExecuteError(const std::error_code& error) noexcept;

}  // namespace spawnlink::console
