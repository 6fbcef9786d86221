/*
 * Builds each event's single output line: a prefix naming the process id, the child's text with
 * CR, LF and backslash escaped, and a closing LF.
 */
#include "EventLines.h"

#include <string>

#include <spawnlink/EventText.h>

namespace spawnlink::console {

void AppendChildText(std::string& line, std::string_view text, bool raw) {
  if (raw) {
    line += text;
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n' && c != '\\') continue;
    // Copies the plain run since the last escape in one append: "a\rb" gives "a", then backslash
    // and r, then "b" after the loop.
    line.append(text, start, i - start);
    line += '\\';
    line += c == '\r' ? 'r' : c == '\n' ? 'n' : '\\';
    start = i + 1;
  }
  line.append(text, start);
}

void BuildGetTextLine(std::string& line, std::uint32_t process_id, std::string_view text,
                      bool raw) {
  line.clear();
  AppendGetTextPrefix(line, process_id);
  AppendChildText(line, text, raw);
  line += '\n';
}

void BuildPendingLine(std::string& line, std::uint32_t process_id, std::string_view text,
                      bool raw) {
  line = "Pending[PrcessID:" + std::to_string(process_id) + "]: ";
  AppendChildText(line, text, raw);
  line += '\n';
}

}  // namespace spawnlink::console
