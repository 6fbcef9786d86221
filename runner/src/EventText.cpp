#include <string>

#include <spawnlink/EventText.h>

namespace spawnlink {

void AppendGetTextPrefix(String& Line, std::uint32_t ProcessID) {
  Line += "GetText[PrcessID:";
  Line += std::to_string(ProcessID);
  Line += "]: ";
}

String GetTextLine(std::uint32_t ProcessID, std::string_view Text) {
  String line;
  line.reserve(32 + Text.size());
  AppendGetTextPrefix(line, ProcessID);
  line += Text;
  return line;
}

String ExitLine(std::int32_t ExitCode) {
  return "Exit[ExitCode:" + std::to_string(ExitCode) + "]";
}

String ErrorLine(TProcessError ProcessError) {
  return "Error[ProcessError:" + std::to_string(ProcessError) + "]";
}

}  // namespace spawnlink
