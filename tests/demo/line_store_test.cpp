// The panes' line store: a bounded history that drops its oldest lines first, lines taken back
// from the end, and emptying, across the blocks it packs lines into.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LineStore.h"

namespace spawnlink::testing {
namespace {

using demo::TLineStore;
using Lines = std::vector<std::string>;

Lines LinesOf(const TLineStore& store) {
  Lines lines;
  for (std::size_t i = 0; i < store.Count(); ++i) lines.emplace_back(store[i]);
  return lines;
}

// Line `n` of a test: long enough that a few of them fill a block of the store.
std::string Line(int n) {
  return std::to_string(n) + std::string(300000, static_cast<char>('a' + n % 26));
}

TEST(LineStore, BeyondTheLimitTheOldestLinesGo) {
  TLineStore store;
  store.SetLimit(3);
  std::size_t dropped = 0;
  for (int n = 0; n < 20; ++n) dropped += store.Append(Line(n));
  EXPECT_EQ(dropped, 17u);
  EXPECT_EQ(store.First(), 17u);
  EXPECT_EQ(LinesOf(store), Lines({Line(17), Line(18), Line(19)}));
  // A lower limit drops at once; a limit of 0 keeps one line.
  EXPECT_EQ(store.SetLimit(2), 1u);
  EXPECT_EQ(LinesOf(store), Lines({Line(18), Line(19)}));
  EXPECT_EQ(store.SetLimit(0), 1u);
  EXPECT_EQ(LinesOf(store), Lines({Line(19)}));
  EXPECT_EQ(store.Append(""), 1u);
  EXPECT_EQ(LinesOf(store), Lines({""}));
}

TEST(LineStore, LinesTakenBackFromTheEndMakeRoomForTheNext) {
  struct Case {
    int kept;   // lines appended before those taken back
    int taken;  // lines appended and then taken back
  };
  // Within one block, across a block's end, everything, and more than there is.
  const Case cases[] = {{2, 1}, {1, 6}, {0, 5}, {3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kept << " kept, " << c.taken << " taken back");
    TLineStore store;
    Lines expected;
    for (int n = 0; n < c.kept; ++n) {
      store.Append(Line(n));
      expected.push_back(Line(n));
    }
    for (int n = 100; n < 100 + c.taken; ++n) store.Append(Line(n));
    store.DropLast(static_cast<std::size_t>(c.taken) + (c.kept == 0 ? 3 : 0));
    EXPECT_EQ(LinesOf(store), expected);
    // What comes next is stored whole, and what was kept is untouched.
    for (int n = 200; n < 210; ++n) {
      store.Append(Line(n));
      expected.push_back(Line(n));
    }
    EXPECT_EQ(LinesOf(store), expected);
  }
}

TEST(LineStore, ClearEmptiesItAndCountsTheLinesAsGone) {
  TLineStore store;
  store.SetLimit(5);
  for (int n = 0; n < 8; ++n) store.Append(Line(n));
  store.Clear();
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(store.First(), 8u);
  store.DropLast(1);
  store.Append("after");
  EXPECT_EQ(LinesOf(store), Lines({"after"}));
  EXPECT_EQ(store.Limit(), 5u);
}

}  // namespace
}  // namespace spawnlink::testing
