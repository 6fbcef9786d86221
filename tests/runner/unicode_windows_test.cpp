// Japanese text on its way to a child on Windows: a program in a folder with a Japanese name, run
// there, with a Japanese value in its environment. The component takes bytes in the active code
// page (932 here) and the child must get the same characters back.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "BinFolder.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

namespace fs = std::filesystem;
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
  const std::wstring name =
      L"spawnlink-\u65e5\u672c\u8a9e-" +
      std::to_wstring(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path folder = fs::temp_directory_path() / name;
  fs::create_directories(folder);
  fs::copy_file(testing::BinPath("child-where.exe"), folder / L"\u5b50.exe");

  const std::string folder_bytes = InCodePage(folder.wstring());
  const std::string program_bytes = folder_bytes + "\\" + InCodePage(L"\u5b50.exe");
  const std::string value_bytes = InCodePage(L"\u5024\u30c6\u30b9\u30c8");  // 値テスト
  // Each character is two bytes in code page 932; in a code page without them the test means
  // nothing.
  ASSERT_EQ(value_bytes.size(), 8u) << "code page " << ::GetACP();

  RunRecorder run;
  run.link.SetLineFeedChar(TLFChar::LF);
  run.link.SetCommandLine(QuoteArgument(program_bytes));
  run.link.SetOption("JAPANESE @exe");
  run.link.SetWorkingDirectory(folder_bytes);
  run.link.Environment().Add("JAPANESE=" + value_bytes);
  ASSERT_TRUE(run.link.Execute()) << run.link.LastError().message();
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events, (Events{"execute", "out:cwd=" + folder_bytes, "out:JAPANESE=" + value_bytes,
                                "out:exe=" + program_bytes, "exit:0"}));

  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace spawnlink
