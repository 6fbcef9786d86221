// Japanese text on its way to a child on Windows: a program in a folder with a Japanese name, run
// there, with a Japanese value in its environment. The component takes bytes in the active code
// page (932 here) and the child must get the same characters back.
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "BinFolder.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;
using Events = std::vector<std::string>;

// `text` in the active code page.
std::string InCodePage(const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
  return bytes;
}

TEST(UnicodeWindows, AJapaneseFolderProgramAndValueReachTheChildIntact) {
  std::cout << "[ code page ] " << ::GetACP() << std::endl;
  // The system's own calls throughout: the folder and the copy are made by name in UTF-16.
  wchar_t temp[MAX_PATH + 1];
  const DWORD temp_length = ::GetTempPathW(MAX_PATH + 1, temp);
  ASSERT_GT(temp_length, 0u);
  std::wstring folder(temp, temp_length);
  ::CreateDirectoryW(folder.c_str(), nullptr);  // a new prefix may not have it yet
  folder += L"spawnlink-\u65e5\u672c\u8a9e-" + std::to_wstring(::GetCurrentProcessId());
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr) ||
              ::GetLastError() == ERROR_ALREADY_EXISTS);
  const std::wstring program = folder + L"\\\u5b50.exe";
  const std::string source = testing::BinPath("child-where.exe");
  ASSERT_TRUE(
      ::CopyFileW(std::wstring(source.begin(), source.end()).c_str(), program.c_str(), FALSE))
      << ::GetLastError();

  const std::string folder_bytes = InCodePage(folder);
  const std::string program_bytes = InCodePage(program);
  const std::string value_bytes = InCodePage(L"\u5024\u30c6\u30b9\u30c8");  // 値テスト
  // Each character is two bytes in code page 932; in a code page without them the test means
  // nothing.
  ASSERT_EQ(value_bytes.size(), 8u) << "code page " << ::GetACP();

  RunRecorder run;
  run.link.SetCommandLine(QuoteArgument(program_bytes));
  run.link.SetOption("JAPANESE @exe");
  run.link.SetWorkingDirectory(folder_bytes);
  run.link.Environment().Add("JAPANESE=" + value_bytes);
  const bool started = run.link.Execute();
  if (started) run.RunUntilExit();
  ::DeleteFileW(program.c_str());
  ::RemoveDirectoryW(folder.c_str());
  ASSERT_TRUE(started) << run.link.LastError().message();
  EXPECT_EQ(run.events, (Events{"execute", "out:cwd=" + folder_bytes, "out:JAPANESE=" + value_bytes,
                                "out:exe=" + program_bytes, "exit:0"}));
}

}  // namespace
}  // namespace spawnlink
