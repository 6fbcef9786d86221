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
