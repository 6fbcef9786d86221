// Which program a run starts on Windows: beside the host, then along the child's PATH with .exe
// or .com added, never from the current folder unless the name says so; a batch file is refused,
// whatever its arguments hold.
#include <windows.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/StartError.h>

#include "BinFolder.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

namespace fs = std::filesystem;
using testing::RunRecorder;

// A folder of its own holding "cwd" (also the host's current folder while the test runs) and
// "path" (the child's PATH), removed afterwards.
class LookupWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("spawnlink-lookup-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(root_ / "cwd");
    fs::create_directories(root_ / "path");
    old_cwd_ = fs::current_path();
    fs::current_path(root_ / "cwd");
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A copy of child-where as `folder`\`name`.
  void Probe(const char* folder, const std::string& name) {
    fs::copy_file(testing::BinPath("child-where.exe"), root_ / folder / name);
  }
  void Text(const char* folder, const std::string& name, const std::string& text) {
    std::FILE* file = std::fopen((root_ / folder / name).string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }
  fs::path root_;
  fs::path old_cwd_;
};

// The program child-where reports it runs as, or "error:N" for a failed start.
std::string Started(const std::string& line, const std::string& path,
                    std::error_code* error = nullptr) {
  RunRecorder run;
  run.link.SetLineFeedChar(TLFChar::LF);
  run.link.SetCommandLine(line);
  run.link.SetOption("@exe");
  run.link.Environment().Add("PATH=" + path);
  if (!run.link.Execute()) {
    if (error != nullptr) *error = run.link.LastError();
    return "error:" + std::to_string(run.link.LastError().value());
  }
  if (!run.RunUntilExit()) return "no exit";
  for (std::size_t i = 0; i < run.out_sink.Count(); ++i) {
    std::string line = run.out_sink[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();  // its runtime writes CR LF
    if (line.rfind("exe=", 0) == 0) return line.substr(4);
  }
  return "no exe line";
}

// The folder and file names a path ends with, in lower case: what tells the candidates here
// apart (the bin folder is known to the tests by its host path, to the child by a drive letter).
std::string Tail(const fs::path& path) {
  const fs::path normal = fs::path(path).make_preferred().lexically_normal();
  std::string tail = (normal.parent_path().filename() / normal.filename()).string();
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail;
}

TEST_F(LookupWindows, BesideTheHostThenAlongPathNeverTheCurrentFolder) {
  Probe("cwd", "lookup-probe.exe");
  Probe("path", "lookup-probe.exe");
  Probe("cwd", "only-here.exe");
  Probe("path", "with-com.com");
  Probe("path", "child-where.exe");
  const std::string path = (root_ / "path").string();
  const std::string missing = "error:" + std::to_string(ERROR_FILE_NOT_FOUND);
  struct Case {
    const char* what;
    std::string line;
    std::string search;  // the child's PATH
    fs::path expected;   // empty: not found
  };
  const Case cases[] = {
      {"along PATH, not the current folder", "lookup-probe", path,
       root_ / "path" / "lookup-probe.exe"},
      {"an extension given", "lookup-probe.exe", path, root_ / "path" / "lookup-probe.exe"},
      {".com added", "with-com", path, root_ / "path" / "with-com.com"},
      {"beside the host first", "child-where", path, testing::BinPath("child-where.exe")},
      {"the current folder is not searched", "only-here", path, {}},
      {"nor through a relative PATH entry", "only-here", ".;;cwd;" + path, {}},
      {"unless the name says so", ".\\only-here", path, root_ / "cwd" / "only-here.exe"},
      {"or names it with a slash", "./only-here.exe", path, root_ / "cwd" / "only-here.exe"},
      {"a full path", "\"" + (root_ / "cwd" / "only-here.exe").string() + "\"", "",
       root_ / "cwd" / "only-here.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string started = Started(c.line, c.search);
    if (c.expected.empty()) {
      EXPECT_EQ(started, missing);
    } else {
      EXPECT_EQ(Tail(started), Tail(c.expected)) << started;
    }
  }
}

TEST_F(LookupWindows, ABatchFileIsRefusedWhateverItsArgumentsHold) {
  // Were it run, cmd.exe would take "&" in an argument as the start of another command: here the
  // probe, which would then report that it ran.
  Text("path", "script.bat", "@echo batch %*\r\n");
  Text("path", "script2.cmd", "@echo batch %*\r\n");
  Probe("path", "ran-anyway.exe");
  const std::string path = (root_ / "path").string();
  const std::string lines[] = {
      "script.bat",
      "SCRIPT.BAT",
      "script2.cmd",
      "\"" + (root_ / "path" / "script.bat").string() + "\"",
      "\"" + (root_ / "path" / "script.bat. ").string() + "\"",  // the system drops the dot
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    RunRecorder run;
    run.link.SetCommandLine(line);
    run.link.SetOption("\"&ran-anyway\" ^& ran-anyway");
    run.link.Environment().Add("PATH=" + path);
    EXPECT_FALSE(run.link.Execute());
    EXPECT_EQ(run.link.LastError(), StartError::kBatchFileRefused);
    EXPECT_EQ(run.events,
              (std::vector<std::string>{"execute", "error:" + std::to_string(peCreateProcess)}));
  }
}

}  // namespace
}  // namespace spawnlink
