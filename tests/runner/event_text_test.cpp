// What a failed start says in words: the program, folder or file that failed and the system's
// reason, from what the component keeps of the failure.
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>
#include <spawnlink/EventText.h>
#include <spawnlink/StartError.h>

#include "RunRecorder.h"
#include "TempFolder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;
using testing::TempFolder;

TEST(EventText, ErrorReasonTextNamesWhatFailedAndWhy) {
  const auto enoent = std::make_error_code(std::errc::no_such_file_or_directory);
  struct Case {
    std::error_code error;
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {{}, "prog", ""},
      {enoent, "no-such-prog", "no-such-prog: not found"},
      {std::make_error_code(std::errc::is_a_directory), "/tmp", "/tmp: is a folder"},
      {std::make_error_code(std::errc::permission_denied), "./x", "./x: permission denied"},
      {std::make_error_code(std::errc::executable_format_error), "x", "x: not an executable"},
      {std::make_error_code(std::errc::not_a_directory), "a/b", "a/b: not a directory"},
      {StartError::kUnbalancedQuote, "", "unbalanced quote"},
      {StartError::kNulInCommandLine, "", "NUL byte in the command line"},
      {{enoent.value(), WorkingDirectoryErrorCategory()}, "/srv", "working folder /srv: not found"},
      {{enoent.value(), StreamFileErrorCategory(StreamFile::kInput)},
       "in.csv",
       "input file in.csv: not found"},
      {{enoent.value(), StreamFileErrorCategory(StreamFile::kOutput)},
       "o",
       "output file o: not found"},
      {{enoent.value(), StreamFileErrorCategory(StreamFile::kErrOut)},
       "e",
       "error file e: not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ErrorReasonText(c.error, c.path), c.text);
  }
}

// The component itself keeps what the text needs: the program as the command line names it, and
// a reason precise enough to tell a missing program from a folder.
TEST(EventText, AFailedStartKeepsTheProgramAndAReasonForIt) {
  const TempFolder folder("spawnlink-event-text");
  const std::string path = folder.path().string();
  struct Case {
    std::string command_line;
    std::string text;
  };
  const Case cases[] = {
      {"no-such-program-anywhere --flag", "no-such-program-anywhere: not found"},
      {QuoteArgument(folder.File("no such program")),
       folder.File("no such program") + ": not found"},
      {QuoteArgument(path), path + ": is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_line);
    RunRecorder run;
    run.link.SetCommandLine(c.command_line);
    EXPECT_FALSE(run.link.Execute());
    EXPECT_EQ(run.events, (std::vector<std::string>{"execute", "error:2"}));
    EXPECT_EQ(ErrorReasonText(run.link.LastError(), run.link.LastErrorPath()), c.text);
  }
}

}  // namespace
}  // namespace spawnlink
