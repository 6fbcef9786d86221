// Japanese text on its way to a child on Windows: a program in a folder with a Japanese name, run
// there, with a Japanese value in its environment, and Japanese arguments, quoted and as typed.
// The component takes bytes in the active code page (932 here) and the child must get the same
// characters back.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "BinFolder.h"
#include "ChildArguments.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::ExpectQuotedArgumentsReachTheChild;
using testing::ExpectSplitAsTheChildDoes;
using testing::RunRecorder;
using Events = std::vector<std::string>;
using Words = std::vector<std::string>;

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

// In code page 932 表 (U+8868) is 0x95 0x5C, and 0x5C alone is a backslash; so is the last byte of
// ソ, 能, 十, 予 and many more.
TEST(UnicodeWindows, JapaneseArgumentsThatNeedQuotingReachTheChildIntact) {
  ASSERT_EQ(InCodePage(L"\u8868"), "\x95\x5C") << "code page " << ::GetACP();
  const Words arguments = {InCodePage(L"a \u8868"),        "b c",
                           InCodePage(L"\u30bd \u80fd"),   InCodePage(L"\"\u5341\""),
                           InCodePage(L"\u8868\\ \u4e88"), InCodePage(L"\\\u7533\\\\"),
                           InCodePage(L"\u8868"),          InCodePage(L"\u69cb\"x")};
  ExpectQuotedArgumentsReachTheChild(arguments);
}

TEST(UnicodeWindows, SplittingJapaneseAgreesWithTheChildsRuntime) {
  ASSERT_EQ(InCodePage(L"\u8868"), "\x95\x5C") << "code page " << ::GetACP();
  const std::wstring options[] = {
      L"\u8868 b",     L"\"a \u8868\" b", L"\u8868\\\" x",     L"\"\u30bd\\\\\" y",
      L"\u80fd\"\" z", L"x\\\u5341\\\"",  L"\"\u4e88\"\"\" w",
  };
  for (const std::wstring& option : options) ExpectSplitAsTheChildDoes(InCodePage(option));
}

// An unfinished line's text shows whole characters only: a lead byte that waits for its second
// byte is left out until it comes.
TEST(UnicodeWindows, APendingTextKeepsAJapaneseCharacterWhole) {
  ASSERT_EQ(InCodePage(L"\u8868"), "\x95\x5C") << "code page " << ::GetACP();
  RunRecorder run;
  run.link.SetPendingLineDelay(std::chrono::milliseconds(50));
  run.link.SetOnGetPendingStdOut(
      [&](std::uint32_t, const String& text) { run.events.push_back("pending:" + text); });
  run.Use("child-script", {"out:a\\x95", "sleep:300", "out:\\x5c\\r\\n"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events, (Events{"execute", "pending:a", "out:a\x95\x5c", "exit:0"}));
}

}  // namespace
}  // namespace spawnlink
