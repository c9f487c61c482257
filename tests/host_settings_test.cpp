// The host program's settings and its standard input, through the real
// binary: bad settings are refused in one line that says it is glinto's,
// a missing capture folder is made, and a wait takes its line and nothing
// after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

TEST(HostSettings, ABadSettingIsOneGlintoLineAndExitCode2BeforeAnything) {
  const struct {
    const char* setting;
    const char* variable;
  } cases[] = {
      {"GLINTO_ADAPTER=no-such-card", "GLINTO_ADAPTER"},
      {"GLINTO_DISPLAY=windw", "GLINTO_DISPLAY"},
      {"GLINTO_COLORS=16", "GLINTO_COLORS"},
      {"GLINTO_COLORS=truecolor", "GLINTO_COLORS"},
      {"GLINTO_COLORS=24BIT", "GLINTO_COLORS"},
  };
  for (const auto& c : cases) {
    ProgramOptions options;
    options.Input = "\n\n\n";
    options.Environment = {c.setting};
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 2) << c.setting;
    EXPECT_EQ(run.Out, "") << c.setting;
    EXPECT_EQ(run.Err.rfind(std::string("glinto: ") + c.variable + ": ", 0), 0u) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    EXPECT_TRUE(ListFolder(options.Folder).empty()) << c.setting;
  }
}

TEST(HostSettings, ColourSettingsThatAreRightChangeNothingHeadless) {
  ProgramOptions reference;
  reference.Input = "\n\n\n";
  ASSERT_EQ(RunGlinto(reference).ExitCode, 0);
  const std::string picture = ReadFile(reference.Folder + "/GLINTO.BMP");
  for (const char* setting : {"GLINTO_COLORS=24bit", "GLINTO_COLORS=256", "GLINTO_COLORS="}) {
    ProgramOptions options;
    options.Input = "\n\n\n";
    options.Environment = {setting};
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 0) << setting;
    EXPECT_EQ(run.Err, "") << setting;
    EXPECT_TRUE(ReadFile(options.Folder + "/GLINTO.BMP") == picture) << setting;
  }
}

TEST(HostSettings, AMissingCaptureFolderIsMadeOneLevelDeep) {
  std::string base = MakeTempFolder();
  // One level missing: made, with both captures in it.
  for (const std::string& folder : {base + "/shots", base + "/more-shots/"}) {
    ProgramOptions options;
    options.Input = "\n\n\n";
    options.Environment = {"GLINTO_CAPTURE=" + folder};
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 0) << folder;
    EXPECT_EQ(run.Err, "") << folder;
    EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"wait-2.png", "wait-3.png"}));
  }
  // Two levels missing: one line, nothing made, the run goes on.
  ProgramOptions deep;
  deep.Input = "\n\n\n";
  deep.Environment = {"GLINTO_CAPTURE=" + base + "/a/b"};
  ProgramRun run = RunGlinto(deep);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Err.rfind("glinto: cannot make capture folder " + base + "/a/b: ", 0), 0u)
      << run.Err;
  EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  EXPECT_FALSE(FileExists(base + "/a"));
  EXPECT_EQ(ReadFile(deep.Folder + "/GLINTO.BMP").size(), 921654u);
  // A run that never reaches graphics makes no folder.
  ProgramOptions early;
  early.Input = "\n\n\n";
  early.Environment = {"GLINTO_CAPTURE=" + base + "/never", "GLINTO_ADAPTER=no-vbe"};
  EXPECT_EQ(RunGlinto(early).ExitCode, 1);
  EXPECT_FALSE(FileExists(base + "/never"));
}

TEST(HostSettings, EachWaitTakesOneLineAndNothingAfterIt) {
  const struct {
    std::string input, left;
  } cases[] = {
      {"one\ntwo\nthree\nafter the run\n", "after the run\n"},
      {"\n\n\nno line end", "no line end"},
      // A wait ends at the CR; the LF after it is passed over by the next
      // wait, so the last one's LF stays unread.
      {"\r\n\r\n\r\n\r\n", "\n\r\n"},
      {std::string(30000, 'x') + "\n\n\n" + std::string(20000, 'y'), std::string(20000, 'y')},
      {"a\nb", ""},  // the end of input ends the last wait
  };
  for (const auto& c : cases) {
    ProgramOptions options;
    options.Input = c.input;
    options.InputThroughPipe = true;
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 0) << c.left;
    EXPECT_EQ(run.InputLeft, c.left);
    EXPECT_EQ(ReadFile(options.Folder + "/GLINTO.BMP").size(), 921654u) << c.left;
  }
}

}  // namespace
