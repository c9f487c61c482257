// The host program's command line, through the real binary: help and
// version answer on standard output, anything else is refused with one line
// on standard error, and none of them starts the run or touches a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

// Three ENTERs wait on standard input, and the folder holds an older
// picture: a run that went ahead would print the report and replace it.
ProgramRun RunWith(const std::vector<std::string>& arguments, ProgramOptions& options) {
  options.Folder = MakeTempFolder();
  WriteFile(options.Folder + "/GLINTO.BMP", "an older picture");
  options.Input = "\n\n\n";
  options.Arguments = arguments;
  return RunGlinto(options);
}

void ExpectFolderUntouched(const ProgramOptions& options, const std::string& what) {
  EXPECT_EQ(ListFolder(options.Folder), std::vector<std::string>{"GLINTO.BMP"}) << what;
  EXPECT_EQ(ReadFile(options.Folder + "/GLINTO.BMP"), "an older picture") << what;
}

TEST(CommandLine, HelpPrintsTheUsageOnStandardOutputAndRunsNothing) {
  std::string first;
  for (const char* flag : {"--help", "-h"}) {
    ProgramOptions options;
    ProgramRun run = RunWith({flag}, options);
    EXPECT_EQ(run.ExitCode, 0) << flag;
    EXPECT_EQ(run.Err, "") << flag;
    EXPECT_EQ(run.Out.rfind("Usage: glinto [--help | --version]\n", 0), 0u) << flag;
    // What a user needs: the waits, every setting, the exit codes and
    // where the picture goes.
    for (const char* topic :
         {"ENTER", "live window", "GLINTO_ADAPTER", "GLINTO_CAPTURE", "GLINTO_DISPLAY",
          "GLINTO_COLORS", "GLINTO.BMP", "current folder", "\n  130 ", "\n  255 "}) {
      EXPECT_NE(run.Out.find(topic), std::string::npos) << flag << ": " << topic;
    }
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(run.Out.find('\r'), std::string::npos) << flag;  // no report (CR LF lines)
    ExpectFolderUntouched(options, flag);
    if (first.empty()) first = run.Out;
    EXPECT_EQ(run.Out, first) << flag;
  }
}

TEST(CommandLine, VersionIsTheProjectsNumber) {
  ProgramOptions options;
  ProgramRun run = RunWith({"--version"}, options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Out, "glinto " GLINTO_VERSION "\n");
  // Three numbers with dots between them, as CMake's project version is.
  unsigned major, minor, patch;
  char rest;
  EXPECT_EQ(std::sscanf(GLINTO_VERSION, "%u.%u.%u%c", &major, &minor, &patch, &rest), 3);
  ExpectFolderUntouched(options, "--version");
}

TEST(CommandLine, AnyOtherArgumentIsOneLineAndExitCode2BeforeAnything) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "glinto: unknown argument \"--bogus\"; see glinto --help\n"},
      {{"-H"}, "glinto: unknown argument \"-H\"; see glinto --help\n"},
      {{""}, "glinto: unknown argument \"\"; see glinto --help\n"},
      {{"GLINTO.BMP"}, "glinto: unknown argument \"GLINTO.BMP\"; see glinto --help\n"},
      {{"--", "--help"}, "glinto: unknown argument \"--\"; see glinto --help\n"},
      {{"--help", "now"}, "glinto: unexpected argument \"now\"; see glinto --help\n"},
      {{"--version", "--help"}, "glinto: unexpected argument \"--help\"; see glinto --help\n"},
  };
  for (const auto& c : cases) {
    ProgramOptions options;
    // A bad setting would be refused too; the argument is named first.
    options.Environment = {"GLINTO_ADAPTER=no-such-card"};
    ProgramRun run = RunWith(c.arguments, options);
    EXPECT_EQ(run.ExitCode, 2) << c.error;
    EXPECT_EQ(run.Out, "") << c.error;
    EXPECT_EQ(run.Err, c.error);
    ExpectFolderUntouched(options, c.error);
  }
}

}  // namespace
