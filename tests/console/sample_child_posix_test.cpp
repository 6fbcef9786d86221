// The sample child stdio.exe: greetings, echo, "err TEXT", "exit N", end of input; every line it
// writes ends with CR LF.
#include <string>

#include <gtest/gtest.h>

#include "BinFolder.h"
#include "PipedProgram.h"

namespace spawnlink::testing {
namespace {

const std::string kStdio = BinPath("stdio.exe");
const std::string kOutGreeting = "stdio.exe started: this line is on standard output\r\n";
const std::string kErrGreeting = "stdio.exe started: this line is on standard error\r\n";

TEST(SampleChild, FollowsItsProtocol) {
  struct Case {
    std::string input;
    std::string out;  // after the greeting
    std::string err;  // after the greeting
    int status;
  };
  const Case cases[] = {
      {"", "", "", 0},
      {"hello\n", "hello\r\n", "", 0},
      {"a\r\nb\n\n", "a\r\nb\r\n\r\n", "", 0},
      {"no end", "no end\r\n", "", 0},
      {"err oops\nerr \nerr\n", "err\r\n", "oops\r\n\r\n", 0},
      {std::string("x\0y\n", 4), std::string("x\0y\r\n", 5), "", 0},
      {"\xe6\x97\xa5\x82\xa0\n", "\xe6\x97\xa5\x82\xa0\r\n", "", 0},
      {"before\nexit 7\nafter\n", "before\r\n", "", 7},
      {"exit 0\r\n", "", "", 0},
      {"exit 255", "", "", 255},
      {"exit\nexit x\nexit 1 2\nexit \nEXIT 1\n",
       "exit\r\nexit x\r\nexit 1 2\r\nexit \r\nEXIT 1\r\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    std::string out, err;
    EXPECT_EQ(RunPiped({kStdio}, c.input, &out, &err), c.status);
    EXPECT_EQ(out, kOutGreeting + c.out);
    EXPECT_EQ(err, kErrGreeting + c.err);
  }
}

// Each line is out as soon as it is written: the echo arrives while the input stays open.
TEST(SampleChild, WritesEachLineAtOnce) {
  PipedProgram child({kStdio});
  child.Write("ping\n");
  EXPECT_TRUE(child.WaitForOutput("ping\r\n")) << child.Out();
  child.Write("err pong\n");
  child.CloseInput();
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_EQ(child.Err(), kErrGreeting + "pong\r\n");
}

}  // namespace
}  // namespace spawnlink::testing
