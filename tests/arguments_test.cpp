// The host program's command line, through the real binary: help and
// version answer on standard output (exit code 1 when it cannot be
// written), a bad use of -o and anything unknown is refused with one line on
// standard error, and none of them starts the run or touches a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/adapters/profiles.h"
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
    EXPECT_EQ(run.Out.rfind("Usage: glinto [-o FILE]\n   or: glinto --help | --version\n", 0), 0u)
        << flag;
    // What a user needs: the waits, every setting, the exit codes and
    // where the picture goes.
    for (const char* topic :
         {"ENTER", "live window", "GLINTO_ADAPTER", "GLINTO_CAPTURE", "GLINTO_DISPLAY",
          "GLINTO_COLORS", "GLINTO.BMP", "current folder", "\n  130 ",
          "\n  255  no numeric co-processor (GLINTO.COM only)\n", "\n  -o, --output=FILE  "}) {
      EXPECT_NE(run.Out.find(topic), std::string::npos) << flag << ": " << topic;
    }
    // Every profile of the table, each once and whole (a line break only
    // after a comma), in its order.
    std::string flat = run.Out;
    for (size_t at; (at = flat.find("\n ")) != std::string::npos;) flat.replace(at, 2, "\n");
    for (size_t at; (at = flat.find("\n")) != std::string::npos;) flat.replace(at, 1, " ");
    for (size_t at; (at = flat.find("  ")) != std::string::npos;) flat.replace(at, 2, " ");
    std::string profiles;
    for (const std::string& name : host::AdapterProfileNames()) {
      profiles += (profiles.empty() ? "(" : ", ") + name;
    }
    EXPECT_NE(flat.find("a profile " + profiles + ") or a file"), std::string::npos) << flat;
    // The blocks that glinto(1) is checked against each end with a blank
    // line: every line up to it is an entry (two spaces in).
    for (const char* block : {"\nExit codes:\n", "\nOptions:\n"}) {
      size_t at = run.Out.find(block);
      ASSERT_NE(at, std::string::npos) << block;
      std::istringstream entries(run.Out.substr(at + std::string(block).size()));
      std::string entry;
      while (std::getline(entries, entry) && entry.rfind("  ", 0) == 0) {
      }
      EXPECT_TRUE(entries && entry.empty()) << block << " ends with \"" << entry << "\"";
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

TEST(CommandLine, HelpAndVersionThatCannotBeWrittenAreExitCode1) {
  for (const char* flag : {"--help", "-h", "--version"}) {
    for (Output where : {Output::DevFull, Output::Closed}) {
      ProgramOptions options;
      options.StandardOutput = where;
      ProgramRun run = RunWith({flag}, options);
      EXPECT_EQ(run.ExitCode, 1) << flag;
      EXPECT_EQ(run.Err.rfind("glinto: write error: ", 0), 0u) << flag << ": " << run.Err;
      EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
      ExpectFolderUntouched(options, flag);
    }
  }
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
      {{"a\nb\x1b"}, "glinto: unknown argument \"a\\nb\\x1b\"; see glinto --help\n"},
      // -o used wrongly: no FILE, an empty one, two of them.
      {{"-o"}, "glinto: option -o needs a FILE; see glinto --help\n"},
      {{"--output"}, "glinto: option --output needs a FILE; see glinto --help\n"},
      {{"-o", ""}, "glinto: option -o needs a FILE, not an empty name; see glinto --help\n"},
      {{"--output="},
       "glinto: option --output needs a FILE, not an empty name; see glinto --help\n"},
      {{"--output", ""},
       "glinto: option --output needs a FILE, not an empty name; see glinto --help\n"},
      {{"-o", "a.bmp", "-o", "b.bmp"},
       "glinto: the picture's FILE is given twice (\"a.bmp\" and \"b.bmp\"); see glinto --help\n"},
      {{"-oa.bmp", "--output=b.bmp"},
       "glinto: the picture's FILE is given twice (\"a.bmp\" and \"b.bmp\"); see glinto --help\n"},
      {{"-o", "a.bmp", "GLINTO.BMP"},
       "glinto: unknown argument \"GLINTO.BMP\"; see glinto --help\n"},
      {{"-o", "a.bmp", "--help"}, "glinto: unexpected argument \"--help\"; see glinto --help\n"},
      {{"--help", "-o", "a.bmp"}, "glinto: unexpected argument \"-o\"; see glinto --help\n"},
      {{"--out=a.bmp"}, "glinto: unknown argument \"--out=a.bmp\"; see glinto --help\n"},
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
