// The line ends of the waits for ENTER, which the host console, the DOS
// console and the cost model's console share (platform/line_end.h).
#include "platform/line_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char WindowEnter = '|';  // an ENTER pressed in the live window

// `waits` waits over `input`, each reading a byte at a time as the consoles
// do, until its line ends, a window ENTER comes or the input ends: what each
// wait took.
std::vector<std::string> Waits(const std::string& input, int waits) {
  LineEnds ends;
  std::vector<std::string> taken;
  size_t at = 0;
  for (int w = 0; w < waits; ++w) {
    ends.Begin();
    std::string line;
    while (at < input.size()) {
      char c = input[at++];
      line += c;
      if (c == WindowEnter) {
        ends.Interrupted();
        break;
      }
      if (ends.Ends(c)) break;
    }
    taken.push_back(line);
  }
  return taken;
}

TEST(LineEnds, EachWaitTakesOneLineAndNothingPastIt) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> taken;
  } cases[] = {
      {"LF lines", "\n\n\n", {"\n", "\n", "\n"}},
      {"CR alone, as the DOS console gives ENTER", "\r\r\r", {"\r", "\r", "\r"}},
      {"a CR LF pair is one line end", "\r\n\r\n", {"\r", "\n\r", "\n"}},
      {"text before the line ends", "ab\rcd\n", {"ab\r", "cd\n"}},
      {"LF then CR are two line ends", "\n\r\n", {"\n", "\r", "\n"}},
      {"only one LF pairs with a CR", "\r\n\n", {"\r", "\n\n"}},
      {"only at the start of the next wait", "\rx\n\n", {"\r", "x\n", "\n"}},
      {"the end of input ends a wait", "ab", {"ab", ""}},
      {"a window ENTER keeps the LF owed", "\r|\n\n", {"\r", "|", "\n\n"}},
      {"a window ENTER owes no LF of its own", "\rx|\n\n", {"\r", "x|", "\n", "\n"}},
      {"a window ENTER inside a line", "ab|\n", {"ab|", "\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Waits(c.input, (int)c.taken.size()), c.taken) << c.name;
  }
}

TEST(LineEnds, ANewInputOwesNoLf) {
  LineEnds ends;
  ends.Begin();
  EXPECT_TRUE(ends.Ends('\r'));
  ends.Reset();
  ends.Begin();
  EXPECT_TRUE(ends.Ends('\n'));
}

}  // namespace
