// The rows a pane shows a stream's unfinished text as.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PendingTail.h"

namespace spawnlink::testing {
namespace {

using demo::TPendingTail;
using Rows = std::vector<std::string>;

Rows RowsOf(const TPendingTail& tail) {
  Rows rows;
  for (std::size_t i = 0; i < tail.RowCount(); ++i) rows.emplace_back(tail.Row(i));
  return rows;
}

TEST(PendingTail, TextIsCutIntoTheRowsATerminalShows) {
  struct Case {
    const char* text;
    Rows rows;
  };
  const Case cases[] = {
      {">>> ", {">>> "}},
      {"", {}},
      // A banner ended by LF, then the prompt (a child that ends its lines with LF alone, cut at
      // CR LF).
      {"Python\nType help\n>>> ", {"Python", "Type help", ">>> "}},
      {"a\r\nb", {"a", "b"}},
      {"done\n", {"done", ""}},
      // A line drawn over itself shows its last state.
      {"50%\r60%", {"60%"}},
      {"50%\r60%\r", {"60%"}},
      {"\r\r", {""}},
      {"x\n50%\r70%\nPassword: ", {"x", "70%", "Password: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TPendingTail tail;
    tail.Set(c.text);
    EXPECT_EQ(RowsOf(tail), c.rows);
    EXPECT_EQ(tail.Empty(), c.rows.empty());
  }
}

TEST(PendingTail, SetReplacesAndClearEmpties) {
  TPendingTail tail;
  tail.Set("one\ntwo");
  tail.Set("three");
  EXPECT_EQ(RowsOf(tail), Rows({"three"}));
  // The rows are the tail's own copy, not the caller's.
  std::string text = "kept";
  tail.Set(text);
  text.assign("gone");
  EXPECT_EQ(RowsOf(tail), Rows({"kept"}));
  tail.Clear();
  EXPECT_TRUE(tail.Empty());
  EXPECT_EQ(tail.RowCount(), 0u);
}

}  // namespace
}  // namespace spawnlink::testing
