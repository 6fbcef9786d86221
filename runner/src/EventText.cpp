#include <string>

#include <spawnlink/EventText.h>
#include <spawnlink/StartError.h>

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

namespace {

// The system's reason in a few plain words where one of the usual conditions holds.
String ReasonOf(const std::error_code& Error) {
  if (Error == std::errc::no_such_file_or_directory) return "not found";
  if (Error == std::errc::is_a_directory) return "is a folder";
  if (Error == std::errc::permission_denied) return "permission denied";
  if (Error == std::errc::executable_format_error) return "not an executable";
  // The system's message begins a sentence ("Not a directory"); here it follows a colon.
  String message = Error.message();
  if (message.size() >= 2 && message[0] >= 'A' && message[0] <= 'Z' && message[1] >= 'a' &&
      message[1] <= 'z') {
    message[0] = static_cast<char>(message[0] - 'A' + 'a');
  }
  return message;
}

// What failed, by the error's category: the folder, a stream's file, or else the program.
String WhatOf(const std::error_code& Error, std::string_view Path) {
  String what;
  if (IsWorkingDirectoryError(Error)) {
    what = "working folder ";
  } else if (IsStreamFileError(Error, StreamFile::kInput)) {
    what = "input file ";
  } else if (IsStreamFileError(Error, StreamFile::kOutput)) {
    what = "output file ";
  } else if (IsStreamFileError(Error, StreamFile::kErrOut)) {
    what = "error file ";
  }
  what += Path;
  return what;
}

}  // namespace

String ErrorReasonText(const std::error_code& Error, std::string_view Path) {
  if (!Error) return {};
  if (Path.empty()) return ReasonOf(Error);
  return WhatOf(Error, Path) + ": " + ReasonOf(Error);
}

}  // namespace spawnlink
