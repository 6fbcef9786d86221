#pragma once
/// @file
/// The texts in which a front end shows the component's events: one line per event, as the
/// window's panes and spawnlink-console write them.
#include <cstdint>
#include <string_view>
#include <system_error>

#include <spawnlink/Export.h>
#include <spawnlink/SpawnlinkTypes.h>
#include <spawnlink/String.h>

namespace spawnlink {

/// Appends `GetText[PrcessID:<id>]: ` to `Line`: what precedes a line of the child's output.
SPAWNLINK_API void AppendGetTextPrefix(String& Line, std::uint32_t ProcessID);
/// `GetText[PrcessID:<id>]: <text>`: a line of the child's output.
SPAWNLINK_API String GetTextLine(std::uint32_t ProcessID, std::string_view Text);
/// `Exit[ExitCode:<code>]`, the code signed: the end of a run.
SPAWNLINK_API String ExitLine(std::int32_t ExitCode);
/// `Error[ProcessError:<code>]`: a failure (OnError).
SPAWNLINK_API String ErrorLine(TProcessError ProcessError);

/// What failed and why, in words, as `<what>: <why>`, from TSpawnlink::LastError() as `Error`
/// and TSpawnlink::LastErrorPath() as `Path` (or RunToEnd's Error and ErrorPath): the line a
/// front end shows after ErrorLine. `<what>` is the program (`no-such-prog: not found`), or
/// `working folder <path>`, `input file <path>`, `output file <path>`, `error file <path>` for
/// the folder or a stream's file that failed the start; with no path, the text is `<why>` alone
/// (`unbalanced quote`). `<why>` is "not found", "is a folder", "permission denied" or "not an
/// executable" for those conditions of the system's error, and otherwise the error's own message
/// (its first letter in lower case where it begins a sentence: "not a directory"). Empty when
/// `Error` is.
SPAWNLINK_API String ErrorReasonText(const std::error_code& Error, std::string_view Path);

}  // namespace spawnlink
