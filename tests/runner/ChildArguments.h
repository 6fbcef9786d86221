#pragma once
// The argv a real program builds from a command line, against ours: child-print-args started
// through the component, each of its arguments read back as a line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "RunRecorder.h"

namespace spawnlink::testing {

// The arguments child-print-args received when started with `option` after its name; a single
// "(did not run)" when it did not start or end.
inline std::vector<std::string> ArgumentsSeenBy(const std::string& option) {
  RunRecorder run;
  // Cut at LF and drop the CRs before it: whether the child's runtime writes its CR LF as CR CR
  // LF (text mode) does not matter then. No argument here ends with a CR.
  run.link.SetLineFeedChar(TLFChar::LF);
  run.link.SetCommandLine("child-print-args");
  run.link.SetOption(option);
  if (!run.link.Execute() || !run.RunUntilExit()) return {"(did not run)"};
  std::vector<std::string> words;
  for (std::size_t i = 0; i < run.out_sink.Count(); ++i) {
    std::string word = run.out_sink[i];
    while (!word.empty() && word.back() == '\r') word.pop_back();
    words.push_back(word);
  }
  return words;
}

// Expects SplitCommandLine to find in `option`, after the program's name, the arguments that
// child-print-args receives.
inline void ExpectSplitAsTheChildDoes(const std::string& option) {
  SCOPED_TRACE(option);
  auto words = SplitCommandLine("child-print-args " + option);
  ASSERT_TRUE(words.has_value());
  ASSERT_FALSE(words->empty());
  EXPECT_EQ(words->front(), "child-print-args");
  EXPECT_EQ(std::vector<std::string>(words->begin() + 1, words->end()), ArgumentsSeenBy(option));
}

// Expects `arguments`, each quoted by QuoteArgument, to reach child-print-args unchanged and to
// come back from SplitCommandLine.
inline void ExpectQuotedArgumentsReachTheChild(const std::vector<std::string>& arguments) {
  std::string option;
  for (const std::string& argument : arguments) option += QuoteArgument(argument) + " ";
  EXPECT_EQ(ArgumentsSeenBy(option), arguments);
  auto words = SplitCommandLine("child-print-args " + option);
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(std::vector<std::string>(words->begin() + 1, words->end()), arguments);
}

}  // namespace spawnlink::testing
