// Every line end (AnyLineEnd), what ended each line (CurrentLineEnd), and the text of an
// unfinished line shown after a quiet delay (PendingLineDelay): prompts and progress lines.
#include <chrono>
#include <clocale>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ChildWait.h"
#include "LineSplitter.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::RunRecorder;
using End = LineSplitter::End;

// A line and what ended it.
using Cut = std::pair<std::string, End>;

// The lines of `input` under every line end, arriving in two pieces split at `split`, then the
// end of the stream; the unfinished line at the end comes as End::kLast.
std::vector<Cut> FeedAnyEnd(const std::string& input, std::size_t split, std::size_t max = 0) {
  const LineSplitter::Rules rules{"\n", true, max, true};
  LineSplitter splitter;
  std::string buffer;
  std::vector<LineSplitter::Span> spans;
  buffer.append(input, 0, split);
  splitter.Cut(buffer, rules, spans);
  buffer.append(input, split);
  splitter.Cut(buffer, rules, spans);
  splitter.Finish(buffer, rules, spans);
  std::vector<Cut> cuts;
  for (const auto& span : spans)
    cuts.emplace_back(buffer.substr(span.offset, span.length), span.end);
  if (splitter.LineStart() < buffer.size()) {
    cuts.emplace_back(buffer.substr(splitter.LineStart()), End::kLast);
  }
  return cuts;
}

TEST(AnyLineEnd, EndsLinesAtLfCrLfAndALoneCrHoweverTheBytesArrive) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t max;
    std::vector<Cut> cuts;
  };
  const Case cases[] = {
      {"each end",
       "a\r\nb\rc\nd",
       0,
       {{"a", End::kCRSeparator}, {"b", End::kLoneCR}, {"c", End::kSeparator}, {"d", End::kLast}}},
      {"a CR at the end ends its line, and no empty line follows", "x\r", 0, {{"x", End::kLoneCR}}},
      {"empty lines", "\r\n\r\n", 0, {{"", End::kCRSeparator}, {"", End::kCRSeparator}}},
      {"CR before CR LF", "\r\r\n", 0, {{"", End::kLoneCR}, {"", End::kCRSeparator}}},
      {"progress",
       "1%\r2%\rdone\n",
       0,
       {{"1%", End::kLoneCR}, {"2%", End::kLoneCR}, {"done", End::kSeparator}}},
      {"the maximum length",
       "abcdef\r\n",
       3,
       {{"abc", End::kMaxLength}, {"def", End::kCRSeparator}}},
      {"a line of the maximum length ended by CR LF",
       "abc\r\nd",
       3,
       {{"abc", End::kCRSeparator}, {"d", End::kLast}}},
  };
  for (const Case& c : cases) {
    for (std::size_t split = 0; split <= c.input.size(); ++split) {
      SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split));
      EXPECT_EQ(FeedAnyEnd(c.input, split, c.max), c.cuts);
    }
  }
}

// What `steps` give under every line end: each step appends bytes and cuts, or with kDelay the
// lone-CR delay runs out (EndAtCR); then the stream ends. With `rebase` the unfinished line moves
// to a fresh buffer after every step, as the reader does between batches.
const std::string kDelay = "<the delay runs out>";
// `in_place`, when given, gets whether each line is drawn over the one before it.
std::vector<Cut> FeedWithDelays(const std::vector<std::string>& steps, bool rebase,
                                std::vector<bool>* in_place = nullptr) {
  const LineSplitter::Rules rules{"\n", true, 0, true};
  LineSplitter splitter;
  std::string buffer;
  std::vector<Cut> cuts;
  std::vector<LineSplitter::Span> spans;
  auto take = [&] {
    for (const auto& span : spans) {
      cuts.emplace_back(buffer.substr(span.offset, span.length), span.end);
      if (in_place) in_place->push_back(span.in_place);
    }
    spans.clear();
  };
  for (const std::string& step : steps) {
    if (step == kDelay) {
      splitter.EndAtCR(buffer, rules, spans);
    } else {
      buffer += step;
      splitter.Cut(buffer, rules, spans);
    }
    take();
    if (rebase) {
      buffer.erase(0, splitter.LineStart());
      splitter.Rebase();
    }
  }
  splitter.Finish(buffer, rules, spans);
  take();
  if (splitter.LineStart() < buffer.size()) {
    cuts.emplace_back(buffer.substr(splitter.LineStart()), End::kLast);
    if (in_place) in_place->push_back(splitter.NextInPlace());
  }
  return cuts;
}

TEST(AnyLineEnd, ALineAfterALoneCrIsDrawnInPlaceUnlessALfEndedTheRow) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<bool> in_place;
  };
  const Case cases[] = {
      {"progress in one read", {"1%\r2%\rdone\n"}, {false, true, true}},
      {"progress, each state late",
       {"1%\r", kDelay, "2%\r", kDelay, "done\n"},
       {false, true, true}},
      {"a late LF ends the row", {"abc\r", kDelay, "\ndef\n"}, {false, false}},
      {"a CR LF ends the row", {"a\r\nb\n"}, {false, false}},
      {"an empty line after a lone CR", {"a\r\r\n"}, {false, true}},
      {"the last line, unfinished, after a lone CR", {"a\rb"}, {false, true}},
  };
  for (const Case& c : cases) {
    for (const bool rebase : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (rebase ? ", rebased" : ""));
      std::vector<bool> in_place;
      FeedWithDelays(c.steps, rebase, &in_place);
      EXPECT_EQ(in_place, c.in_place);
    }
  }
}

TEST(AnyLineEnd, ALastCrEndsItsLineWhenNothingFollowsInTimeAndALateLfEndsNoOther) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<Cut> cuts;
  };
  const Case cases[] = {
      {"the LF in time makes a CR LF", {"abc\r", "\n"}, {{"abc", End::kCRSeparator}}},
      {"a late LF is the rest of the CR LF", {"abc\r", kDelay, "\n"}, {{"abc", End::kLoneCR}}},
      {"and the next line follows it",
       {"abc\r", kDelay, "\ndef\n"},
       {{"abc", End::kLoneCR}, {"def", End::kSeparator}}},
      {"however far apart, with empty reads between",
       {"abc\r", kDelay, "", kDelay, "", "\n", "x"},
       {{"abc", End::kLoneCR}, {"x", End::kLast}}},
      {"a second LF ends an empty line",
       {"abc\r", kDelay, "\n\n"},
       {{"abc", End::kLoneCR}, {"", End::kSeparator}}},
      {"text between the CR and the LF: two lines",
       {"abc\r", kDelay, "x\n"},
       {{"abc", End::kLoneCR}, {"x", End::kSeparator}}},
      {"a CR after it ends an empty line with the LF",
       {"abc\r", kDelay, "\r\n"},
       {{"abc", End::kLoneCR}, {"", End::kCRSeparator}}},
      {"a lone CR ended by the next byte drops no LF",
       {"a\rb", "\n"},
       {{"a", End::kLoneCR}, {"b", End::kSeparator}}},
      {"progress drawn in place, each state late",
       {"1%\r", kDelay, "\n2%\r", kDelay, "\n"},
       {{"1%", End::kLoneCR}, {"2%", End::kLoneCR}}},
      {"a delay with no CR waiting ends nothing", {"ab", kDelay, "\n"}, {{"ab", End::kSeparator}}},
  };
  for (const Case& c : cases) {
    for (const bool rebase : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (rebase ? ", rebased" : ""));
      EXPECT_EQ(FeedWithDelays(c.steps, rebase), c.cuts);
    }
  }
}

// The lines a run delivers, each with what ended it.
struct EndedLine {
  std::string text;
  TLineEnd end;
  bool operator==(const EndedLine&) const = default;
  friend void PrintTo(const EndedLine& line, std::ostream* out) {
    *out << ::testing::PrintToString(line.text) << " ended by " << static_cast<int>(line.end);
  }
};

TEST(CurrentLineEnd, TellsWhatEndedEachLineAndNothingOutsideTheLines) {
  struct Case {
    const char* name;
    TLFChar separator;
    std::size_t max;
    std::string output;
    std::vector<EndedLine> lines;
  };
  const Case cases[] = {
      {"CRLF", TLFChar::CRLF, 0, "a\\r\\nb", {{"a", TLineEnd::leCRLF}, {"b", TLineEnd::leEnd}}},
      {"LF", TLFChar::LF, 0, "a\\n", {{"a", TLineEnd::leLF}}},
      {"CR", TLFChar::CR, 0, "a\\r", {{"a", TLineEnd::leCR}}},
      {"LFLF", TLFChar::LFLF, 0, "a\\n\\n", {{"a", TLineEnd::leSeparator}}},
      {"CRLFOrLF",
       TLFChar::CRLFOrLF,
       0,
       "a\\r\\nb\\n",
       {{"a", TLineEnd::leCRLF}, {"b", TLineEnd::leLF}}},
      {"the maximum length",
       TLFChar::LF,
       2,
       "abc\\n",
       {{"ab", TLineEnd::leMaxLength}, {"c", TLineEnd::leLF}}},
      {"AnyLineEnd",
       TLFChar::AnyLineEnd,
       0,
       "a\\rb\\r\\nc\\nd\\r",
       {{"a", TLineEnd::leCR},
        {"b", TLineEnd::leCRLF},
        {"c", TLineEnd::leLF},
        {"d", TLineEnd::leCR}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRecorder run;
    run.Use("child-script", {"out:" + c.output});
    run.link.SetLineFeedChar(c.separator);
    if (c.max != 0) run.link.SetMaxLineLength(c.max);
    std::vector<EndedLine> lines;
    TLineEnd at_exit = TLineEnd::leLF;
    run.link.SetOnGetStdOut([&](std::uint32_t, const String& text) {
      lines.push_back({text, run.link.CurrentLineEnd()});
    });
    run.link.SetOnExit([&](TSpawnlink& link, std::int32_t) {
      at_exit = link.CurrentLineEnd();
      ++run.exits;
    });
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(at_exit, TLineEnd::leNone);
    EXPECT_EQ(run.link.CurrentLineEnd(), TLineEnd::leNone);
  }
}

// A progress line drawn over itself with CR: each state arrives as it is drawn, before the
// child draws the next (it waits for an answer to each).
TEST(AnyLineEnd, EachProgressStateArrivesWhenItIsDrawn) {
  RunRecorder run;
  run.Use("child-script", {"out:1%\\r", "read", "out:2%\\r", "read", "out:done\\n"});
  run.link.SetLineFeedChar(TLFChar::AnyLineEnd);
  run.link.SetLoneCRDelay(20ms);
  std::vector<EndedLine> lines;
  std::vector<bool> in_place;
  run.link.SetOnGetStdOut([&](std::uint32_t, const String& text) {
    lines.push_back({text, run.link.CurrentLineEnd()});
    in_place.push_back(run.link.CurrentLineInPlace());
    if (run.link.CurrentLineEnd() == TLineEnd::leCR) run.link.SendLine("next");
  });
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit(10s));
  const std::vector<EndedLine> expected = {
      {"1%", TLineEnd::leCR}, {"2%", TLineEnd::leCR}, {"done", TLineEnd::leLF}};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(in_place, (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(run.link.CurrentLineInPlace());
}

// A child that pauses inside its CR LF, longer than the lone-CR delay, as a slow terminal or a
// child that flushes between the two does: each line comes once, ended by its CR, and the late LF
// adds no empty line that a host drawing in place would paint over it.
TEST(AnyLineEnd, ALfLateAfterItsCrAddsNoLine) {
  RunRecorder run;
  run.Use("child-script", {"out:abc\\r", "sleep:300", "out:\\ndef\\r", "sleep:300", "out:\\n"});
  run.link.SetLineFeedChar(TLFChar::AnyLineEnd);
  run.link.SetLoneCRDelay(20ms);
  std::vector<EndedLine> lines;
  std::vector<bool> in_place;
  run.link.SetOnGetStdOut([&](std::uint32_t, const String& text) {
    lines.push_back({text, run.link.CurrentLineEnd()});
    in_place.push_back(run.link.CurrentLineInPlace());
  });
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit(10s));
  const std::vector<EndedLine> expected = {{"abc", TLineEnd::leCR}, {"def", TLineEnd::leCR}};
  EXPECT_EQ(lines, expected);
  // Each late LF ended its row: "def" starts a row of its own, as on a terminal.
  EXPECT_EQ(in_place, (std::vector<bool>{false, false}));
}

// A run that writes down lines and the unfinished texts shown, in order.
class PendingRecorder : public RunRecorder {
 public:
  explicit PendingRecorder(std::chrono::milliseconds delay) {
    link.SetPendingLineDelay(delay);
    link.SetOnGetPendingStdOut([this](std::uint32_t, const String& text) {
      seen.push_back("pending:" + text);
      if (exits > 0) seen.push_back("after-exit");
      if (answer) link.SendLine("x");
    });
    link.SetOnGetPendingErrOut(
        [this](std::uint32_t, const String& text) { seen.push_back("pending-err:" + text); });
    link.SetOnGetStdOut(
        [this](std::uint32_t, const String& text) { seen.push_back("out:" + text); });
    link.SetOnExit([this](TSpawnlink&, std::int32_t) {
      seen.push_back("exit");
      ++exits;
    });
  }
  std::vector<std::string> seen;
  bool answer = false;  // answer each text shown with a line
};

TEST(PendingLine, APromptIsShownBeforeTheUserAnswersAndItsLineComesWhole) {
#ifdef _WIN32
  // A pseudo-console draws its own control sequences around the text: pipes only.
  const bool modes[] = {false};
#else
  const bool modes[] = {false, true};
#endif
  for (const bool terminal : modes) {
    SCOPED_TRACE(terminal ? "terminal" : "pipes");
    PendingRecorder run(50ms);
    run.answer = true;
    // The terminal writes the LF as CR LF: every line end cuts both.
    run.Use("child-script", {"out:Password: ", "read", "out:ok\\n"});
    run.link.SetLineFeedChar(TLFChar::AnyLineEnd);
    run.link.SetTerminal(terminal);
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit(10s));
    const std::vector<std::string> expected = {"pending:Password: ", "out:Password: ok", "exit"};
    EXPECT_EQ(run.seen, expected);
  }
}

TEST(PendingLine, IsShownOncePerQuietSpellAndNeverAfterItsLine) {
  PendingRecorder run(50ms);
  run.Use("child-script", {"out:abc", "sleep:400", "out:def", "sleep:400", "out:\\r\\n", "err:e",
                           "sleep:400", "exit:0"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit(10s));
  const std::vector<std::string> expected = {"pending:abc", "pending:abcdef", "out:abcdef",
                                             "pending-err:e", "exit"};
  EXPECT_EQ(run.seen, expected);
}

TEST(PendingLine, ShowsOnlyWholeCharactersAndACharacterStillArrivingWaits) {
#ifdef _WIN32
  GTEST_SKIP() << "the code page is the system's; unicode_windows_test covers code page 932";
#else
  struct Ctype {
    bool set = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    ~Ctype() { std::setlocale(LC_CTYPE, "C"); }
  } ctype;
  if (!ctype.set) GTEST_SKIP() << "no UTF-8 locale here";
  struct Case {
    const char* name;
    std::initializer_list<std::string> script;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"the rest of a character comes after a pause",
       {"out:caf\\xc3", "sleep:300", "out:\\xa9 ok\\r\\n"},
       {"pending:caf", "out:caf\xc3\xa9 ok", "exit"}},
      // The same text is not shown again when only more of the character came.
      {"a character that comes a byte at a time",
       {"out:caf\\xe2", "sleep:300", "out:\\x82", "sleep:300", "out:\\xac!", "sleep:300",
        "out:\\r\\n"},
       {"pending:caf", "pending:caf\xe2\x82\xac!", "out:caf\xe2\x82\xac!", "exit"}},
      {"a text that is only the first bytes of a character",
       {"out:\\xf0\\x9f", "sleep:300", "out:\\x98\\x80\\r\\n"},
       {"out:\xf0\x9f\x98\x80", "exit"}},
      {"a character that never ends completes with its line",
       {"out:caf\\xc3", "sleep:300", "exit:0"},
       {"pending:caf", "out:caf\xc3", "exit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingRecorder run(50ms);
    run.Use("child-script", c.script);
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit(10s));
    EXPECT_EQ(run.seen, c.expected);
  }
#endif
}

TEST(PendingLine, AnUnfinishedLastLineComesOnceAtTheEnd) {
  struct Case {
    const char* name;
    std::chrono::milliseconds delay;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"shown first", 50ms, {"pending:tail", "out:tail", "exit"}},
      {"the child ends before the delay", 5000ms, {"out:tail", "exit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingRecorder run(c.delay);
    run.Use("child-script", {"out:tail", "sleep:300"});
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit(10s));
    // Nothing comes after the end either.
    EXPECT_FALSE(run.RunUntil([] { return false; }, 200ms));
    EXPECT_EQ(run.seen, c.expected);
  }
}

TEST(PendingLine, AChildSilentAfterItsPromptWakesNobody) {
  PendingRecorder run(50ms);
  run.Use("child-script", {"out:prompt> ", "sleep:3000", "out:\\r\\n"});
  run.link.SetLineFeedChar(TLFChar::AnyLineEnd);
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return !run.seen.empty(); }));
  EXPECT_EQ(run.seen.front(), "pending:prompt> ");
  ASSERT_FALSE(run.RunUntil([] { return false; }, 200ms));
  const std::uint64_t before = os::ChildWaitRounds();
  ASSERT_FALSE(run.RunUntil([] { return false; }, 2s));
  const std::uint64_t wakes = os::ChildWaitRounds() - before;
  EXPECT_LE(wakes, 1u) << "the run woke " << wakes << " times in 2 s of silence";
  ASSERT_TRUE(run.RunUntilExit());
}

}  // namespace
}  // namespace spawnlink
