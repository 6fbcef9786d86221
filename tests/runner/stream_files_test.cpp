// Files as the child's standard streams: read and written by the child itself, nothing through
// the host, and a file that cannot be opened failing the start.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>
#include <spawnlink/StartError.h>

#include "RunRecorder.h"
#include "TempFolder.h"

namespace spawnlink {
namespace {

using testing::ReadWholeFile;
using testing::RunRecorder;
using testing::TempFolder;
using testing::WriteWholeFile;

// What child-count writes for `bytes`.
std::string CountOf(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  std::uint64_t lines = 0;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    lines += c == '\n';
  }
  char text[64];
  std::snprintf(text, sizeof text, "%zu %llu %016llx", bytes.size(),
                static_cast<unsigned long long>(lines), static_cast<unsigned long long>(hash));
  return text;
}

// The standard-output lines of a run, a CR that a Windows child's text mode adds dropped.
std::vector<std::string> OutLines(const RunRecorder& run) {
  std::vector<std::string> lines;
  for (const std::string& event : run.events) {
    if (event.rfind("out:", 0) != 0) continue;
    std::string line = event.substr(4);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(StreamFiles, TheChildReadsEveryByteOfItsInputFileAndReportsItsOwnExit) {
  TempFolder folder("spawnlink-input-file");
  // 24 MiB of every byte value (NUL, CR, LF and bytes that are no text), far more than a pipe or
  // an input queue holds.
  std::string bytes(24u << 20, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::string path = folder.File("input.bin");
  WriteWholeFile(path, bytes);

  RunRecorder run;
  run.link.SetLineFeedChar(TLFChar::LF);
  run.link.SetInputFile(path);
  run.Use("child-count", {"7"});
  bool took_input_in_execute = false;
  run.link.SetOnExecute([&](TSpawnlink& link) {
    took_input_in_execute = link.SendLine("x") || link.SendText("y") || link.CloseInput();
  });
  ASSERT_TRUE(run.link.Execute());
  // The host has no input to give a child that reads a file.
  EXPECT_FALSE(took_input_in_execute);
  EXPECT_FALSE(run.link.SendLine("more"));
  EXPECT_FALSE(run.link.SendText("more"));
  EXPECT_FALSE(run.link.CloseInput());
  ASSERT_TRUE(run.RunUntilExit(std::chrono::seconds(60)));
  EXPECT_EQ(OutLines(run), std::vector<std::string>{CountOf(bytes)});
  EXPECT_EQ(run.exit_code, 7);
  EXPECT_EQ(run.link.LastExit().Reason, TExitReason::erExited);
}

TEST(StreamFiles, AnOutputOrErrorFileIsEmptiedOrAppendedToAndItsStreamIsNotDelivered) {
  struct Case {
    bool error_stream;  // the file is standard error's, else standard output's
    bool append;
    bool exists;  // the file holds "old\n" before the run
    std::string file;
    std::vector<std::string> events;  // the events of the stream that is not in the file
  };
  const Case cases[] = {
      {false, false, true, "out-1\nout-2\n", {"err:err-1", "err:err-2"}},
      {false, true, true, "old\nout-1\nout-2\n", {"err:err-1", "err:err-2"}},
      {false, true, false, "out-1\nout-2\n", {"err:err-1", "err:err-2"}},
      {true, false, true, "err-1\nerr-2\n", {"out:out-1", "out:out-2"}},
      {true, true, true, "old\nerr-1\nerr-2\n", {"out:out-1", "out:out-2"}},
      {true, false, false, "err-1\nerr-2\n", {"out:out-1", "out:out-2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.error_stream ? "error" : "output") +
                 (c.append ? " appended" : " emptied") + (c.exists ? " existing" : " new"));
    TempFolder folder("spawnlink-output-file");
    const std::string path = folder.File("log.txt");
    if (c.exists) WriteWholeFile(path, "old\n");
    RunRecorder run;
    run.link.SetLineFeedChar(TLFChar::LF);
    if (c.error_stream) {
      run.link.SetErrOutFile(path, c.append);
    } else {
      run.link.SetOutputFile(path, c.append);
    }
    run.Use("child-script", {"out:out-1\\n", "err:err-1\\n", "out:out-2\\n", "err:err-2\\n"});
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(ReadWholeFile(path), c.file);
    std::vector<std::string> expected = {"execute"};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    expected.push_back("exit:0");
    EXPECT_EQ(run.events, expected);
  }
}

TEST(StreamFiles, BothStreamsIntoOneFileKeepTheOrderTheChildWroteThemIn) {
  // The child alternates its streams, each write flushed; two opens of the file would each
  // write from their own offset, over each other's bytes. One file is one file whatever names
  // it: a name is not compared as text.
  std::vector<std::string> script;
  std::string written;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    script.push_back("out:o" + n + "\\n");
    script.push_back("err:e" + n + "\\n");
    written += "o" + n + "\ne" + n + "\n";
  }
  struct Case {
    const char* name;
    const char* error_name;  // the error file's name in the folder; null: MergeErrOut
    bool append;             // the output file's (the error file's own is the opposite)
  };
  const Case cases[] = {
      {"merged", nullptr, false},
      {"same path", "both.txt", false},
      {"same path appended", "both.txt", true},
      {"a dot folder in the path", "./both.txt", false},
      {"a folder and back", "sub/../both.txt", true},
#ifdef _WIN32
      {"other letter case", "BOTH.TXT", false},
      {"backslashes", ".\\sub\\..\\both.txt", true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder("spawnlink-one-file");
    std::filesystem::create_directory(folder.path() / "sub");
    const std::string path = folder.File("both.txt");
    WriteWholeFile(path, "old\n");
    RunRecorder run;
    run.link.SetOutputFile(path, c.append);
    if (c.error_name == nullptr) {
      run.link.SetMergeErrOut(true);
    } else {
      // The output's Append decides for both: one open file description is one way of writing.
      const bool same_text = folder.File(c.error_name) == path;
      run.link.SetErrOutFile(folder.File(c.error_name), same_text ? c.append : !c.append);
    }
    run.link.SetCommandLine("child-script");
    std::string option;
    for (const std::string& action : script) option += QuoteArgument(action) + " ";
    run.link.SetOption(option);
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(ReadWholeFile(path), (c.append ? "old\n" : "") + written);
    EXPECT_EQ(run.events, (std::vector<std::string>{"execute", "exit:0"}));
  }
}

TEST(StreamFiles, AnOutputFileThatIsTheInputFailsTheStartUnlessItIsAppendedTo) {
  // Emptied for the output, the input would be gone before the child reads it.
  struct Case {
    const char* name;
    const char* output;  // names in the folder, the input being "data.txt"; null: none
    const char* error;
    bool append;  // both files'
    StreamFile refused;
    const char* refused_name;  // null: the run goes ahead
  };
  const Case cases[] = {
      {"output, same path", "data.txt", nullptr, false, StreamFile::kOutput, "data.txt"},
      {"output, another name", "./data.txt", nullptr, false, StreamFile::kOutput, "./data.txt"},
      {"error, another name", "other.txt", "sub/../data.txt", false, StreamFile::kErrOut,
       "sub/../data.txt"},
      {"output appended", "./data.txt", nullptr, true, StreamFile::kOutput, nullptr},
      {"error appended", nullptr, "./data.txt", true, StreamFile::kErrOut, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder("spawnlink-input-is-output");
    std::filesystem::create_directory(folder.path() / "sub");
    const std::string input = folder.File("data.txt");
    WriteWholeFile(input, "b\na\n");
    RunRecorder run;
    run.link.SetLineFeedChar(TLFChar::LF);
    run.link.SetInputFile(input);
    if (c.output != nullptr) run.link.SetOutputFile(folder.File(c.output), c.append);
    if (c.error != nullptr) run.link.SetErrOutFile(folder.File(c.error), c.append);
    // The child writes into the file: the count of its input, or a line on standard error.
    if (c.output != nullptr) {
      run.Use("child-count", {});
    } else {
      run.Use("child-script", {"err:done\\n"});
    }
    if (c.refused_name != nullptr) {
      EXPECT_FALSE(run.link.Execute());
      EXPECT_EQ(run.events, (std::vector<std::string>{"execute", "error:2"}));
      EXPECT_EQ(run.link.dwProcessID(), 0u);
      const std::error_code error = run.link.LastError();
      EXPECT_TRUE(IsStreamFileError(error, c.refused)) << error.category().name();
      EXPECT_EQ(error.value(), kStreamFileIsInput);
      EXPECT_EQ(error, std::errc::invalid_argument);
      EXPECT_EQ(run.link.LastErrorPath(), folder.File(c.refused_name));
      EXPECT_EQ(ReadWholeFile(input), "b\na\n");
    } else {
      ASSERT_TRUE(run.link.Execute());
      ASSERT_TRUE(run.RunUntilExit());
      // A CR that a Windows child's text mode adds dropped.
      std::string written = ReadWholeFile(input);
      std::erase(written, '\r');
      EXPECT_EQ(written, "b\na\n" + (c.output != nullptr ? CountOf("b\na\n") : "done") + "\n");
    }
  }
}

TEST(StreamFiles, AFileThatCannotBeOpenedFailsTheStartNamingTheFileAndItsStream) {
  TempFolder folder("spawnlink-bad-file");
  const std::string missing = folder.File("missing.txt");
  const std::string in_no_folder = folder.File("no-folder/out.txt");
  const std::string a_folder = folder.path().string();
  // Windows tells a missing folder (ERROR_PATH_NOT_FOUND) by a code of its own.
#ifdef _WIN32
  const std::errc missing_folder{};
#else
  const std::errc missing_folder = std::errc::no_such_file_or_directory;
#endif
  struct Case {
    const char* name;
    std::string input, output, error;
    StreamFile stream;
    std::string path;
    std::errc condition;  // std::errc{} where systems differ
  };
  const Case cases[] = {
      {"input missing", missing, "", "", StreamFile::kInput, missing,
       std::errc::no_such_file_or_directory},
      {"output in a missing folder", "", in_no_folder, "", StreamFile::kOutput, in_no_folder,
       missing_folder},
      {"error file a folder", "", "", a_folder, StreamFile::kErrOut, a_folder, std::errc{}},
      {"error fails after a good output", "", folder.File("good.txt"), in_no_folder,
       StreamFile::kErrOut, in_no_folder, missing_folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRecorder run;
    run.link.SetInputFile(c.input);
    run.link.SetOutputFile(c.output);
    run.link.SetErrOutFile(c.error);
    run.Use("child-script", {"out:never\\n"});
    EXPECT_FALSE(run.link.Execute());
    EXPECT_EQ(run.events, (std::vector<std::string>{"execute", "error:2"}));
    EXPECT_FALSE(run.link.IsRunning());
    EXPECT_EQ(run.link.dwProcessID(), 0u);  // no child was started
    const std::error_code error = run.link.LastError();
    EXPECT_TRUE(IsStreamFileError(error, c.stream)) << error.category().name();
    EXPECT_TRUE(error);
    if (c.condition != std::errc{}) {
      EXPECT_EQ(error, c.condition) << error.message();
    }
    EXPECT_EQ(run.link.LastErrorPath(), c.path);
  }
}

TEST(StreamFiles, TerminalModeRefusesAFileForTheStreamsItTakes) {
  TempFolder folder("spawnlink-terminal-file");
  const std::string path = folder.File("in.txt");
  WriteWholeFile(path, "x\n");
  for (const bool input : {true, false}) {
    SCOPED_TRACE(input ? "input file" : "output file");
    RunRecorder run;
    run.link.SetTerminal(true);
    if (input) {
      run.link.SetInputFile(path);
    } else {
      run.link.SetOutputFile(folder.File("out.txt"));
    }
    run.Use("child-script", {});
    EXPECT_FALSE(run.link.Execute());
    EXPECT_EQ(run.link.LastError(), StartError::kTerminalTakesStreams);
    EXPECT_EQ(run.events, (std::vector<std::string>{"execute", "error:2"}));
  }
}

}  // namespace
}  // namespace spawnlink
