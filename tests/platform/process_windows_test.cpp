// Processes and child waits on Windows: exit codes, kills with a code, waits, and the wait for
// activity seeing output, a wake and the child's end.
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/StartError.h>

#include "Pipe.h"
#include "Poller.h"
#include "Process.h"
#include "Win32Handles.h"

namespace spawnlink::os {
namespace {

struct Child {
  std::unique_ptr<Process> process;
  Pipe input;
  Pipe output;
};

// Starts `line` as `info` asks (its line and streams replaced) with its input and output on pipes.
std::error_code StartChild(const std::string& line, Child& child, StartInfo info = {}) {
  if (auto error = CreatePipe(PipeDirection::ToChild, child.input)) return error;
  if (auto error = CreatePipe(PipeDirection::FromChild, child.output)) return error;
  info.command_line = line;
  info.std_input = child.input.child.get();
  info.std_output = child.output.child.get();
  info.std_error = child.output.child.get();
  const std::error_code error = Process::Start(info, child.process);
  child.input.child.reset();
  child.output.child.reset();
  return error;
}

// Reads the child's output, waiting with a poller, until it holds `wanted` or the output ends;
// gives up after 30 s.
std::string ReadUntil(Child& child, const std::string& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string text;
  char buffer[256];
  Poller poller;
  const NativeHandle output = child.output.parent.get();
  if (poller.Watch(output, PollFor::kRead, 1)) return text;
  std::vector<std::uint64_t> ready;
  while (text.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    ready.clear();
    (void)poller.Wait(ready, std::chrono::milliseconds(1000));
    const IoResult read = ReadSome(output, buffer, sizeof buffer);
    if (read.status == IoStatus::Ok) text.append(buffer, read.bytes);
    if (read.status == IoStatus::End || read.status == IoStatus::Failed) break;
    (void)poller.Rearm(output, PollFor::kRead, 1);
  }
  return text;
}

TEST(ProcessWindows, KillWithACodeEndsTheChildAndReportsThatCode) {
  Child child;
  ASSERT_FALSE(StartChild("child-script out:ready\\r\\n hang", child));
  EXPECT_EQ(child.process->Id(), ::GetProcessId(AsHandle(child.process->native())));
  ASSERT_NE(ReadUntil(child, "ready\r\n").find("ready"), std::string::npos);
  EXPECT_FALSE(child.process->HasEnded());
  EXPECT_EQ(child.process->ExitCode(), kStillActive);
  EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(10)), WaitResult::TimedOut);

  child.process->Kill(7);
  EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), WaitResult::Ended);
  EXPECT_TRUE(child.process->HasEnded());
  EXPECT_EQ(child.process->ExitCode(), 7u);
  child.process->Kill(9);  // once it has ended, nothing changes
  EXPECT_EQ(child.process->ExitCode(), 7u);
}

TEST(ProcessWindows, AChildThatEndsKeepsItsCodeAndItsLastOutput) {
  for (std::uint32_t code : {0u, 3u, 259u, 0xC0000005u}) {
    SCOPED_TRACE(code);
    Child child;
    ASSERT_FALSE(
        StartChild("child-script out:last exit:" + std::to_string(static_cast<int>(code)), child));
    EXPECT_EQ(ReadUntil(child, "(never)"), "last");
    EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), WaitResult::Ended);
    // A child that exits with 259 by itself reads 259; that is the system's own ambiguity.
    EXPECT_EQ(child.process->ExitCode(), code);
  }
}

// Whether `handle` is inheritable; fails the test when its flags cannot be had.
bool Inheritable(HANDLE handle) {
  DWORD flags = 0;
  EXPECT_TRUE(::GetHandleInformation(handle, &flags));
  return (flags & HANDLE_FLAG_INHERIT) != 0;
}

TEST(ProcessWindows, TheHandlesAStartListsAreInheritableForThatStartAlone) {
  // Ours are inheritable only while the start makes the child: a start of another thread that
  // inherits every inheritable handle, before or after, takes none of them. A handle that was
  // inheritable already (here an anonymous pipe's, as its caller made it) stays so.
  Child child;
  ASSERT_FALSE(CreatePipe(PipeDirection::ToChild, child.input));
  ASSERT_FALSE(CreatePipe(PipeDirection::FromChild, child.output));
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE error_read = nullptr;
  HANDLE error_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&error_read, &error_write, &inheritable, 0));
  const UniqueHandle error_reader(AsNative(error_read));
  UniqueHandle error_writer(AsNative(error_write));
  StartInfo info;
  info.command_line = "child-script out:out err:err";
  info.std_input = child.input.child.get();
  info.std_output = child.output.child.get();
  info.std_error = error_writer.get();
  ASSERT_FALSE(Process::Start(info, child.process));
  EXPECT_FALSE(Inheritable(AsHandle(child.input.child)));
  EXPECT_FALSE(Inheritable(AsHandle(child.output.child)));
  EXPECT_TRUE(Inheritable(error_write));
  child.input.child.reset();
  child.output.child.reset();
  error_writer.reset();
  // The child had every stream all the same.
  EXPECT_EQ(ReadUntil(child, "(never)"), "out");
  char buffer[16];
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(error_read, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "err");
  EXPECT_EQ(child.process->Wait(std::chrono::milliseconds(-1)), WaitResult::Ended);
}

// A crash is told by the status an unhandled exception leaves, whatever the bits of the code: an
// ordinary negative exit is none, a breakpoint's warning status is one. The code is all there is
// to go by, so a child that exits with a crash's status by itself reads as that crash.
TEST(ProcessWindows, ACrashIsToldByTheExceptionStatusItLeaves) {
  struct Case {
    const char* script;
    std::uint32_t code;
    bool crashed;
  };
  const Case cases[] = {
      {"exit:0", 0, false},
      {"exit:-1", 0xFFFFFFFF, false},
      {"exit:-2", 0xFFFFFFFE, false},
      {"exit:-1073741510", 0xC000013A, false},  // the end a console's Ctrl+C gives
      {"exit:-1073741819", 0xC0000005, true},   // a plain exit, but a crash's status
      {"crash", 0xC0000005, true},              // access violation
      {"debugbreak", 0x80000003, true},         // breakpoint with no debugger
      {"raise:80000002", 0x80000002, true},     // datatype misalignment
      {"raise:80000004", 0x80000004, true},     // single step
      {"raise:C00000FD", 0xC00000FD, true},     // stack overflow
      {"raise:C0000409", 0xC0000409, true},     // stack buffer overrun, fast fail
      {"raise:C0000374", 0xC0000374, true},     // heap corruption
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Child child;
    ASSERT_FALSE(StartChild(std::string("child-script ") + c.script, child));
    ASSERT_EQ(child.process->Wait(std::chrono::seconds(30)), WaitResult::Ended);
    const ExitDetail detail = child.process->Detail();
    EXPECT_TRUE(detail.known);
    EXPECT_EQ(detail.raw, c.code);
    EXPECT_EQ(detail.crashed, c.crashed);
    EXPECT_FALSE(detail.stop_requested);
    EXPECT_FALSE(detail.ended_by_stop);
  }
}

// Our kill ends the child with the code we gave, and that end is the stop's, even with a code
// that reads like a crash; a child that ended by itself before a kill came keeps its own end.
TEST(ProcessWindows, OnlyAnEndWithTheKillsCodeIsEndedByTheStop) {
  for (std::uint32_t code : {7u, 0u, 0xC0000005u}) {
    SCOPED_TRACE(code);
    Child child;
    ASSERT_FALSE(StartChild("child-script out:ready\\r\\n hang", child));
    ASSERT_NE(ReadUntil(child, "ready\r\n").find("ready"), std::string::npos);
    child.process->Kill(code);
    child.process->Kill(code + 1);  // a second kill changes nothing
    ASSERT_EQ(child.process->Wait(std::chrono::seconds(30)), WaitResult::Ended);
    const ExitDetail detail = child.process->Detail();
    EXPECT_EQ(detail.raw, code);
    EXPECT_TRUE(detail.stop_requested);
    EXPECT_TRUE(detail.ended_by_stop);
    EXPECT_FALSE(detail.crashed);
  }
  Child child;
  ASSERT_FALSE(StartChild("child-script exit:5", child));
  ASSERT_EQ(child.process->Wait(std::chrono::seconds(30)), WaitResult::Ended);
  child.process->Kill(7);
  const ExitDetail detail = child.process->Detail();
  EXPECT_EQ(detail.raw, 5u);
  EXPECT_FALSE(detail.stop_requested);
  EXPECT_FALSE(detail.ended_by_stop);
}

// A folder the child cannot be started in fails the start with no child, as the folder's error
// with the system's reason, checked before the program is looked for: a program taken from that
// folder, and so missing too, is not what is reported.
TEST(ProcessWindows, AWorkingFolderThatCannotBeUsedFailsTheStartAsTheFolders) {
  char temp[MAX_PATH + 1];
  const DWORD temp_length = ::GetTempPathA(MAX_PATH + 1, temp);
  ASSERT_GT(temp_length, 0u);
  const std::string base =
      std::string(temp, temp_length) + "spawnlink-cwd-" + std::to_string(::GetCurrentProcessId());
  ::CreateDirectoryA(temp, nullptr);  // a new prefix may not have it yet
  ASSERT_TRUE(::CreateDirectoryA(base.c_str(), nullptr) ||
              ::GetLastError() == ERROR_ALREADY_EXISTS);
  const std::string file = base + "\\file";
  {
    UniqueHandle made(AsNative(::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr)));
    ASSERT_NE(AsHandle(made), INVALID_HANDLE_VALUE);
  }
  struct Case {
    std::string folder;
    const char* line;
    DWORD error;
  };
  const Case cases[] = {
      {base + "\\not-there", "child-script", ERROR_FILE_NOT_FOUND},
      {base + "\\not-there", ".\\no-such-program.exe", ERROR_FILE_NOT_FOUND},
      {base + "\\not-there\\deeper", "child-script", ERROR_PATH_NOT_FOUND},
      {file, "child-script", ERROR_DIRECTORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.line);
    StartInfo info;
    info.working_directory = c.folder;
    Child child;
    const std::error_code error = StartChild(c.line, child, info);
    EXPECT_TRUE(IsWorkingDirectoryError(error)) << error.category().name() << " " << error.value();
    EXPECT_EQ(error.value(), static_cast<int>(c.error)) << error.message();
    EXPECT_EQ(child.process, nullptr);
  }
  ::DeleteFileA(file.c_str());
  ::RemoveDirectoryA(base.c_str());
}

// A NUL would cut the entry short, or split it into two in the environment block: the start is
// refused with no child, as for a NUL in the command line.
TEST(ProcessWindows, AnEnvironmentEntryHoldingANulFailsTheStart) {
  using namespace std::string_literals;
  for (const std::string& entry : {"K\0L=1"s, "N=x\0y"s, "\0"s}) {
    SCOPED_TRACE(::testing::PrintToString(entry));
    const std::vector<std::string> changes = {"A=1", entry};
    StartInfo info;
    info.environment_changes = &changes;
    Child child;
    EXPECT_EQ(StartChild("child-script", child, info), StartError::kNulInEnvironment);
    EXPECT_EQ(child.process, nullptr);
  }
}

TEST(ProcessWindows, AChildDiesWithItsHostOnlyWhenAsked) {
  struct Case {
    const char* what;
    const char* host_argument;
    bool dies;
  };
  const Case cases[] = {
      {"kill_on_host_exit true", "", true},
      {"kill_on_host_exit false", " keep", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child host;
    ASSERT_FALSE(StartChild(std::string("child-host") + c.host_argument, host));
    const std::string line = ReadUntil(host, "\n");
    const DWORD id = static_cast<DWORD>(std::stoul(line));
    HANDLE opened = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
    ASSERT_NE(opened, nullptr) << "no process " << id;
    const UniqueHandle grandchild(AsNative(opened));
    ASSERT_EQ(::WaitForSingleObject(AsHandle(grandchild.get()), 0),
              static_cast<DWORD>(WAIT_TIMEOUT));
    // Killed as a host can be, with no chance to clean up: the host alone, not the job it runs in
    // (which would take the grandchild too).
    ASSERT_TRUE(::TerminateProcess(AsHandle(host.process->native()), 9));
    ASSERT_EQ(host.process->Wait(std::chrono::milliseconds(-1)), WaitResult::Ended);
    if (c.dies) {
      const DWORD waited = ::WaitForSingleObject(AsHandle(grandchild.get()), 1000);
      EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0));
      if (waited != WAIT_OBJECT_0) ::TerminateProcess(AsHandle(grandchild.get()), 1);
    } else {
      EXPECT_EQ(::WaitForSingleObject(AsHandle(grandchild.get()), 300),
                static_cast<DWORD>(WAIT_TIMEOUT))
          << "ended with its host";
      ::TerminateProcess(AsHandle(grandchild.get()), 1);
      EXPECT_EQ(::WaitForSingleObject(AsHandle(grandchild.get()), 5000),
                static_cast<DWORD>(WAIT_OBJECT_0));
    }
  }
}

}  // namespace
}  // namespace spawnlink::os
