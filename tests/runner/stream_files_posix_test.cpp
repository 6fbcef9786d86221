// Stream files on POSIX: the mode of a file made for a stream, a FIFO that never holds the start,
// and no descriptor of a file left in the host.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/StartError.h>

#include "OpenDescriptors.h"
#include "RunRecorder.h"
#include "TempFolder.h"

namespace spawnlink {
namespace {

using testing::OpenDescriptorCount;
using testing::ReadWholeFile;
using testing::RunRecorder;
using testing::TempFolder;
using testing::WriteWholeFile;

TEST(StreamFilesPosix, AFileMadeForAStreamHasMode0666LessTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    TempFolder folder("spawnlink-file-mode");
    const mode_t saved = ::umask(mask);
    RunRecorder run;
    run.link.SetOutputFile(folder.File("out.txt"));
    run.link.SetErrOutFile(folder.File("err.txt"), true);
    run.Use("child-script", {"out:x", "err:y"});
    const bool started = run.link.Execute();
    ::umask(saved);
    ASSERT_TRUE(started);
    ASSERT_TRUE(run.RunUntilExit());
    for (const char* name : {"out.txt", "err.txt"}) {
      struct stat entry {};
      ASSERT_EQ(::stat(folder.File(name).c_str(), &entry), 0);
      EXPECT_EQ(entry.st_mode & 0777, 0666 & ~mask) << name;
    }
  }
}

TEST(StreamFilesPosix, AFifoWithNobodyAtItsOtherEndNeverHoldsTheStart) {
  TempFolder folder("spawnlink-fifo");
  const std::string path = folder.File("fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // With no writer the child sees the end of its input at once; a plain open would wait for a
  // writer here, on the host's main thread, for ever.
  RunRecorder reader;
  reader.link.SetLineFeedChar(TLFChar::LF);
  reader.link.SetInputFile(path);
  reader.Use("child-count", {});
  ASSERT_TRUE(reader.link.Execute());
  ASSERT_TRUE(reader.RunUntilExit());
  ASSERT_EQ(reader.out_sink.Count(), 1u);
  EXPECT_EQ(reader.out_sink[0].substr(0, 4), "0 0 ");
  // With no reader there is nobody to write to: the start fails.
  RunRecorder writer;
  writer.link.SetOutputFile(path);
  writer.Use("child-script", {"out:x"});
  EXPECT_FALSE(writer.link.Execute());
  EXPECT_TRUE(IsStreamFileError(writer.link.LastError(), StreamFile::kOutput));
  EXPECT_EQ(writer.link.LastError(), std::errc::no_such_device_or_address);
}

TEST(StreamFilesPosix, AFileIsTheSameFileByAnyLinkToIt) {
  // A symbolic or hard link names the file itself: as the error file it shares the output's
  // open file description, and as an output it is refused when it is the input.
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    TempFolder folder("spawnlink-file-links");
    const std::string path = folder.File("data.txt");
    const std::string link = folder.File("link.txt");
    WriteWholeFile(path, "old\n");
    ASSERT_EQ(hard ? ::link(path.c_str(), link.c_str()) : ::symlink(path.c_str(), link.c_str()), 0);

    RunRecorder both;
    both.link.SetOutputFile(path);
    both.link.SetErrOutFile(link);
    both.Use("child-script", {"out:o1\\n", "err:e1\\n", "out:o2\\n", "err:e2\\n"});
    ASSERT_TRUE(both.link.Execute());
    ASSERT_TRUE(both.RunUntilExit());
    EXPECT_EQ(ReadWholeFile(path), "o1\ne1\no2\ne2\n");

    RunRecorder sort;
    sort.link.SetInputFile(path);
    sort.link.SetOutputFile(link);
    sort.Use("child-count", {});
    EXPECT_FALSE(sort.link.Execute());
    EXPECT_TRUE(IsStreamFileError(sort.link.LastError(), StreamFile::kOutput));
    EXPECT_EQ(sort.link.LastError().value(), kStreamFileIsInput);
    EXPECT_EQ(sort.link.LastErrorPath(), link);
    EXPECT_EQ(ReadWholeFile(path), "o1\ne1\no2\ne2\n");
  }
}

TEST(StreamFilesPosix, ADeviceMayBeBothInputAndOutput) {
  // Nothing in /dev/null is lost by writing it: only an ordinary file is refused as its own
  // output.
  RunRecorder run;
  run.link.SetInputFile("/dev/null");
  run.link.SetOutputFile("/dev/null");
  run.link.SetErrOutFile("/dev/null");
  run.Use("child-count", {"3"});
  ASSERT_TRUE(run.link.Execute()) << run.link.LastError().message();
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.exit_code, 3);
}

TEST(StreamFilesPosix, NoDescriptorOfAFileIsLeftAfterRunsAndFailedStarts) {
  ASSERT_TRUE(testing::StartHostWideHelpers());
  TempFolder folder("spawnlink-file-descriptors");
  WriteWholeFile(folder.File("in.txt"), "line\n");
  const int before = OpenDescriptorCount();
  {
    RunRecorder run;
    run.Use("child-count", {});
    run.link.SetInputFile(folder.File("in.txt"));
    run.link.SetOutputFile(folder.File("out.txt"));
    run.link.SetErrOutFile(folder.File("err.txt"));
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(ReadWholeFile(folder.File("out.txt")).substr(0, 4), "5 1 ");
    // What the first run makes for the host (the engine) the next ones reuse.
    const int after_run = OpenDescriptorCount();
    // The output file is open by the time the error file fails.
    run.link.SetErrOutFile(folder.File("missing/err.txt"));
    EXPECT_FALSE(run.link.Execute());
    run.link.SetErrOutFile("");
    run.link.SetInputFile(folder.File("missing.txt"));
    EXPECT_FALSE(run.link.Execute());
    EXPECT_EQ(OpenDescriptorCount(), after_run);
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

}  // namespace
}  // namespace spawnlink
