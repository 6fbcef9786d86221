#pragma once
/// @file
/// The texts in which a front end shows the component's events: one line per event, as the
/// window's panes and spawnlink-console write them.
#include <cstdint>
#include <string_view>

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

}  // namespace spawnlink
