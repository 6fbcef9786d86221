// Where the child runs and what its environment holds: the working folder, environment changes
// over the host's or an empty one, and program lookup along the child's own PATH.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>
#include <spawnlink/StartError.h>

#include "BinFolder.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

namespace fs = std::filesystem;
using testing::RunRecorder;
using Events = std::vector<std::string>;

#ifdef _WIN32
// Appended to helper binary names when copying them or naming them by full path.
constexpr const char* kExe = ".exe";
#else
constexpr const char* kExe = "";
#endif

// A fresh folder of its own, removed afterwards.
class Folder {
 public:
  // The steady-clock tick count in the name keeps repeated folders apart; remove_all clears any
  // leftover of that name, and create_directories throws if the folder cannot be made.
  explicit Folder(const std::string& name)
      : path_(fs::temp_directory_path() /
              (name + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The child's lines (its working folder first).
Events Output(const RunRecorder& run) {
  Events lines;
  for (const std::string& event : run.events) {
    // rfind at position 0 matches only at the start, so only events that begin with out: are kept.
    if (event.rfind("out:", 0) != 0) continue;
    // Cut at LF: a child whose C runtime writes text as CR LF (Windows) leaves the CR.
    std::string line = event.substr(4);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// Compares with fs::equivalent rather than by spelling, so two paths to the same folder match; a
// missing cwd= prefix or an error from equivalent gives false.
bool SameFolder(const std::string& cwd_line, const fs::path& folder) {
  if (cwd_line.rfind("cwd=", 0) != 0) return false;
  std::error_code error;
  return fs::equivalent(fs::path(cwd_line.substr(4)), folder, error);
}

TEST(Environment, TheChildRunsInItsWorkingFolderAndARelativeProgramPathIsTakenFromThere) {
  Folder folder("spawnlink-cwd");
  fs::create_directories(folder.path() / "sub");
  // The copy is renamed to where under sub, so only the relative path sub/where names it.
  fs::copy_file(testing::BinPath(std::string("child-where") + kExe),
                folder.path() / "sub" / (std::string("where") + kExe));
  struct Case {
    const char* what;
    std::string program;
  };
  const Case cases[] = {
      {"a program found beside the host", "child-where"},
      {"a path relative to the child's folder", "sub/where"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunRecorder run;
    run.link.SetLineFeedChar(TLFChar::LF);
    // Only the quoted program is set, and Option stays empty, so child-where prints just its
    // working folder.
    run.link.SetCommandLine(QuoteArgument(c.program));
    run.link.SetWorkingDirectory(folder.path().string());
    ASSERT_TRUE(run.link.Execute()) << run.link.LastError().message();
    ASSERT_TRUE(run.RunUntilExit());
    const Events lines = Output(run);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(SameFolder(lines[0], folder.path())) << lines[0];
    EXPECT_EQ(run.exit_code, 0);
  }
}

TEST(Environment, AWorkingFolderThatIsNotThereFailsTheStart) {
  Folder folder("spawnlink-cwd-missing");
  RunRecorder run;
  run.Use("child-where", {});
  run.link.SetWorkingDirectory((folder.path() / "not-there").string());
  EXPECT_FALSE(run.link.Execute());
  EXPECT_EQ(run.events, (Events{"execute", "error:2"}));
  EXPECT_TRUE(IsWorkingDirectoryError(run.link.LastError())) << run.link.LastError().message();
  // The same error is in the working-directory category checked above and still compares equal to
  // errc::no_such_file_or_directory.
  EXPECT_EQ(run.link.LastError(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(run.link.IsRunning());
}

// A NUL byte would cut the entry short (the child would see "K", or "N=x"): the start is refused,
// as for a NUL in the command line.
TEST(Environment, AnEntryHoldingANulFailsTheStart) {
  using namespace std::string_literals;
  // A NUL in the name, in the value, and alone; the s suffix keeps the embedded NUL inside each
  // std::string.
  for (const std::string& entry : {"K\0L=1"s, "N=x\0y"s, "\0"s}) {
    SCOPED_TRACE(::testing::PrintToString(entry));
    RunRecorder run;
    run.Use("child-where", {});
    run.link.Environment().Add(entry);
    EXPECT_FALSE(run.link.Execute());
    EXPECT_EQ(run.events, (Events{"execute", "error:2"}));
    EXPECT_EQ(run.link.LastError(), StartError::kNulInEnvironment);
    EXPECT_FALSE(run.link.IsRunning());
  }
}

TEST(Environment, ChangesApplyInOrderOverTheHostsEnvironmentOrOverNone) {
  struct Case {
    const char* what;
    bool inherit;
    std::vector<std::string> changes;
    Events expected;  // for SPAWNLINK_A, SPAWNLINK_B, PATH
  };
  const Case cases[] = {
      {"nothing changed", true, {}, {"SPAWNLINK_A unset", "SPAWNLINK_B unset", "PATH set"}},
      {"set, replaced, removed",
       true,
       {"SPAWNLINK_A=1", "SPAWNLINK_B=x", "SPAWNLINK_A=two words", "SPAWNLINK_B"},
       {"SPAWNLINK_A=two words", "SPAWNLINK_B unset", "PATH set"}},
      {"a value holding =",
       true,
       {"SPAWNLINK_A=x=y"},
       {"SPAWNLINK_A=x=y", "SPAWNLINK_B unset", "PATH set"}},
      {"the host's removed",
       true,
       {"PATH"},
       {"SPAWNLINK_A unset", "SPAWNLINK_B unset", "PATH unset"}},
      {"none inherited",
       false,
       {"SPAWNLINK_B=only"},
       {"SPAWNLINK_A unset", "SPAWNLINK_B=only", "PATH unset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunRecorder run;
    run.link.SetLineFeedChar(TLFChar::LF);
    // The program is named by its full path: the lookup must not depend on the child's PATH.
    run.link.SetCommandLine(QuoteArgument(testing::BinPath(std::string("child-where") + kExe)));
    // child-where prints its working folder, then one line for each variable named here, so three
    // names give four lines.
    run.link.SetOption("SPAWNLINK_A SPAWNLINK_B PATH");
    run.link.SetInheritEnvironment(c.inherit);
    // Changes apply in order: a later entry replaces an earlier one, and a bare name removes the
    // variable.
    for (const std::string& change : c.changes) run.link.Environment().Add(change);
    ASSERT_TRUE(run.link.Execute()) << run.link.LastError().message();
    ASSERT_TRUE(run.RunUntilExit());
    Events lines = Output(run);
    ASSERT_EQ(lines.size(), 4u);
    lines.erase(lines.begin());  // the working folder
    // PATH's value differs from host to host, so any set PATH becomes PATH set before the
    // comparison.
    if (lines[2].rfind("PATH=", 0) == 0) lines[2] = "PATH set";
    EXPECT_EQ(lines, c.expected);
  }
}

TEST(Environment, AProgramIsLookedUpAlongTheChildsPath) {
  Folder folder("spawnlink-path");
  const std::string name = "spawnlink-where-probe";
  // The probe's name is one the host's PATH should not find; its only copy is in this folder.
  fs::copy_file(testing::BinPath(std::string("child-where") + kExe), folder.path() / (name + kExe));
  {
    RunRecorder run;
    run.link.SetCommandLine(name);
    // This start must fail, so the success below shows that the lookup used the child's PATH.
    EXPECT_FALSE(run.link.Execute()) << "found without the child's PATH";
  }
  RunRecorder run;
  run.link.SetLineFeedChar(TLFChar::LF);
  run.link.SetCommandLine(name);
  run.link.SetOption("SPAWNLINK_A");
  // The child's PATH holds only this folder, and name must be found through it.
  run.link.Environment().Add("PATH=" + folder.path().string());
  run.link.Environment().Add("SPAWNLINK_A=found");
  ASSERT_TRUE(run.link.Execute()) << run.link.LastError().message();
  ASSERT_TRUE(run.RunUntilExit());
  const Events lines = Output(run);
  // One line for the working folder and one for SPAWNLINK_A.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "SPAWNLINK_A=found");
}

}  // namespace
}  // namespace spawnlink
