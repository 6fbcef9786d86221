#pragma once
// The lines spawnlink-console writes for the events of a run. Each event is exactly one line:
// inside the child's text, CR, LF and backslash are written as \r, \n and \\ (unless raw), so
// that no text of the child's can end a line early or pass for an event of its own.
#include <cstdint>
#include <string>
#include <string_view>

namespace spawnlink::console {

// Appends `text` to `line`, escaped as above, or unchanged when `raw`.
void AppendChildText(std::string& line, std::string_view text, bool raw);

// "GetText[PrcessID:<pid>]: <text>" and its LF, built in `line` (which is cleared first).
void BuildGetTextLine(std::string& line, std::uint32_t process_id, std::string_view text, bool raw);

// "Pending[PrcessID:<pid>]: <text>" and its LF: the text so far of an unfinished line.
void BuildPendingLine(std::string& line, std::uint32_t process_id, std::string_view text, bool raw);

}  // namespace spawnlink::console
