/*
 * Checks how a program named in a command line is found on POSIX. The fixture makes a fresh folder
 * under /tmp for each test, notes the current folder and PATH, and on teardown puts both back and
 * removes the folder. Script writes small shell scripts into its subfolders, and Run starts a line
 * through StartChild and returns the child's whole output. Each test sets PATH, and perhaps the
 * current folder, before calling Run.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ChildIo.h"

namespace fs = std::filesystem;
namespace os = spawnlink::os;
using spawnlink::testing::Child;
using spawnlink::testing::ReadAll;
using spawnlink::testing::StartChild;

namespace {

// A temporary folder, the current folder and PATH for one test, all restored afterwards.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so pattern names the new folder afterwards; a null
    // return stops the test before its body runs.
    char pattern[] = "/tmp/spawnlink-lookup-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    old_cwd_ = fs::current_path();
    if (const char* path = std::getenv("PATH")) old_path_ = path;
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(root_);
  }
  // A script `name` in `folder` that prints `text`.
  void Script(const std::string& folder, const std::string& name, const std::string& text,
              bool executable = true) {
    fs::create_directories(root_ / folder);
    fs::path file = root_ / folder / name;
    // The temporary stream is flushed and closed at the end of this statement, so the script is
    // whole before chmod gives it 0755 (runnable) or 0644 (not).
    std::ofstream(file) << "#!/bin/sh\necho " << text << "\n";
    ::chmod(file.c_str(), executable ? 0755 : 0644);
  }
  std::string Run(const std::string& line) {
    Child child;
    std::error_code error = StartChild(line, child);
    // A failed start comes back as text, so tests compare it like output.
    if (error) return "error: " + error.message();
    return ReadAll(child.output.parent.get());
  }
  fs::path root_;
  fs::path old_cwd_;
  std::string old_path_;
};

}  // namespace

TEST_F(LookupTest, ExecutablesFolderComesBeforePath) {
  Script("path", "child-print-args", "from-path");
  ::setenv("PATH", (root_ / "path").c_str(), 1);
  // The PATH script would print from-path; getting the argument back with CR LF shows the
  // child-print-args beside the test programs was taken.
  EXPECT_EQ(Run("child-print-args beside"), "beside\r\n");
}

TEST_F(LookupTest, PathTakesOnlyAbsoluteFoldersAndRunnableFiles) {
  Script("not-runnable", "spawnlink-probe", "not-runnable", false);
  fs::create_directories(root_ / "folder" / "spawnlink-probe");  // a folder, not a program
  Script("runnable", "spawnlink-probe", "runnable");
  // In order: a script without execute bits, a folder bearing the program's name, then a runnable
  // script; the third one's echo, ending in a bare LF, is expected.
  const std::string path = (root_ / "not-runnable").string() + ":" + (root_ / "folder").string() +
                           ":" + (root_ / "runnable").string();
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(Run("spawnlink-probe"), "runnable\n");
}

TEST_F(LookupTest, CurrentFolderIsNeverSearched) {
  Script("here", "spawnlink-probe", "current-folder");
  fs::current_path(root_ / "here");
  // Empty PATH, a dot, empty entries and a relative entry would each reach the current folder in a
  // shell; here each must fail with ENOENT.
  for (const char* path : {"", ".", ":", "here:.", "/nonexistent:"}) {
    ::setenv("PATH", path, 1);
    EXPECT_EQ(Run("spawnlink-probe"),
              "error: " + std::make_error_code(std::errc::no_such_file_or_directory).message())
        << "PATH=" << path;
  }
  EXPECT_EQ(Run("./spawnlink-probe"), "current-folder\n");  // a name with a slash is a path
}
