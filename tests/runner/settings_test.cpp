#include <gtest/gtest.h>

#include <spawnlink/Spawnlink.h>

namespace spawnlink {
namespace {

TEST(Settings, FreshComponentReadsBackItsDefaults) {
  TSpawnlink link(nullptr);
  EXPECT_EQ(link.GetProcessPriority(), TProcessPriority::ppNormal);
  EXPECT_EQ(link.GetLineFeedChar(), TLFChar::CRLF);
  EXPECT_EQ(link.ThreadPriority(), TThreadPriority::tpNormal);
  EXPECT_FALSE(link.IsRunning());
  EXPECT_EQ(link.dwProcessID(), 0u);
  EXPECT_EQ(link.hProcess(), 0u);
}

TEST(Settings, EveryValueReadsBackAsWritten) {
  TSpawnlink link(nullptr);
  for (auto p : {TProcessPriority::ppIdle, TProcessPriority::ppNormal, TProcessPriority::ppHigh,
                 TProcessPriority::ppRealTime}) {
    link.SetProcessPriority(p);
    EXPECT_EQ(link.GetProcessPriority(), p);
  }
  for (auto lf : {TLFChar::CRLF, TLFChar::LF, TLFChar::CR, TLFChar::LFLF, TLFChar::LFCR}) {
    link.SetLineFeedChar(lf);
    EXPECT_EQ(link.GetLineFeedChar(), lf);
  }
}

TEST(Settings, StoredValuesTranslateThroughTheTables) {
  EXPECT_EQ(ProcessPriorityOfClass(0x40), TProcessPriority::ppIdle);
  EXPECT_EQ(ProcessPriorityOfClass(0x20), TProcessPriority::ppNormal);
  EXPECT_EQ(ProcessPriorityOfClass(0x80), TProcessPriority::ppHigh);
  EXPECT_EQ(ProcessPriorityOfClass(0x100), TProcessPriority::ppRealTime);
  EXPECT_EQ(LFCharOfSeparator("\n\r"), TLFChar::LFCR);
  EXPECT_EQ(LFCharOfSeparator("\n\n"), TLFChar::LFLF);
  // Values outside the tables read back as the defaults.
  EXPECT_EQ(ProcessPriorityOfClass(0x8000), TProcessPriority::ppNormal);
  EXPECT_EQ(ProcessPriorityOfClass(0), TProcessPriority::ppNormal);
  EXPECT_EQ(LFCharOfSeparator(""), TLFChar::CRLF);
  EXPECT_EQ(LFCharOfSeparator("\r\n\r\n"), TLFChar::CRLF);
}

}  // namespace
}  // namespace spawnlink
