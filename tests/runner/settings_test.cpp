/*
 * Tests TSpawnlink's settings in four ways: the defaults of a component built with a null owner,
 * each value read back after it is written, the two-way table between TLFChar values and their
 * names, and the free functions that turn stored values (priority class numbers, separator bytes)
 * back into enum values. Stored values that fall outside the tables fall back to the defaults.
 */
#include <cstddef>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include <spawnlink/Spawnlink.h>

namespace spawnlink {
namespace {

TEST(Settings, FreshComponentReadsBackItsDefaults) {
  TSpawnlink link(nullptr);
  EXPECT_EQ(link.GetProcessPriority(), TProcessPriority::ppNormal);
  EXPECT_EQ(link.GetLineFeedChar(), TLFChar::CRLF);
  // The default line length limit is 16 << 20, that is 16,777,216 bytes.
  EXPECT_EQ(link.MaxLineLength(), std::size_t{16} << 20);
  EXPECT_EQ(link.ThreadPriority(), TThreadPriority::tpNormal);
  EXPECT_FALSE(link.IsRunning());
  // Before any run there is no child, so both its id and its handle read back as 0.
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
  // CRLFOrLF and AnyLineEnd store the same separator as LF; each reads back as written, in any
  // order.
  for (auto lf : {TLFChar::CRLF, TLFChar::LF, TLFChar::CR, TLFChar::LFLF, TLFChar::LFCR,
                  TLFChar::CRLFOrLF, TLFChar::LF, TLFChar::CRLFOrLF, TLFChar::AnyLineEnd,
                  TLFChar::CRLFOrLF, TLFChar::AnyLineEnd, TLFChar::LF, TLFChar::CRLF}) {
    link.SetLineFeedChar(lf);
    EXPECT_EQ(link.GetLineFeedChar(), lf);
  }
  // Zero is a legal limit and is stored as given, like any other value.
  for (std::size_t max : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
    link.SetMaxLineLength(max);
    EXPECT_EQ(link.MaxLineLength(), max);
  }
}

TEST(Settings, SeparatorNamesReadBackAsTheirValues) {
  const std::pair<TLFChar, const char*> names[] = {
      {TLFChar::CRLF, "CRLF"},
      {TLFChar::LF, "LF"},
      {TLFChar::CR, "CR"},
      {TLFChar::LFLF, "LFLF"},
      {TLFChar::LFCR, "LFCR"},
      {TLFChar::CRLFOrLF, "CRLFOrLF"},
      {TLFChar::AnyLineEnd, "AnyLineEnd"},
  };
  for (const auto& [value, name] : names) {
    EXPECT_EQ(LFCharName(value), name);
    EXPECT_EQ(LFCharOfName(name), value);
  }
  // Name lookup is exact and case-sensitive: a lowercase spelling and a prefix of a real name both
  // give no value.
  EXPECT_EQ(LFCharOfName("crlforlf"), std::nullopt);
  EXPECT_EQ(LFCharOfName("CRLFOr"), std::nullopt);
}

TEST(Settings, StoredValuesTranslateThroughTheTables) {
  // These are the Windows priority class numbers, the same ones child-report prints in hex.
  EXPECT_EQ(ProcessPriorityOfClass(0x40), TProcessPriority::ppIdle);
  EXPECT_EQ(ProcessPriorityOfClass(0x20), TProcessPriority::ppNormal);
  EXPECT_EQ(ProcessPriorityOfClass(0x80), TProcessPriority::ppHigh);
  EXPECT_EQ(ProcessPriorityOfClass(0x100), TProcessPriority::ppRealTime);
  // The two-byte separators map back to their own values.
  EXPECT_EQ(LFCharOfSeparator("\n\r"), TLFChar::LFCR);
  EXPECT_EQ(LFCharOfSeparator("\n\n"), TLFChar::LFLF);
  // LF's separator is also CRLFOrLF's; the bytes alone read back as LF, as they always have.
  EXPECT_EQ(LFCharOfSeparator("\n"), TLFChar::LF);
  EXPECT_EQ(LFCharOfSeparator("\r\n"), TLFChar::CRLF);
  EXPECT_EQ(LFCharOfSeparator("\r"), TLFChar::CR);
  // Values outside the tables read back as the defaults.
  EXPECT_EQ(ProcessPriorityOfClass(0x8000), TProcessPriority::ppNormal);
  EXPECT_EQ(ProcessPriorityOfClass(0), TProcessPriority::ppNormal);
  // An empty separator and a doubled CRLF are in no table, so both read back as CRLF.
  EXPECT_EQ(LFCharOfSeparator(""), TLFChar::CRLF);
  EXPECT_EQ(LFCharOfSeparator("\r\n\r\n"), TLFChar::CRLF);
}

}  // namespace
}  // namespace spawnlink
