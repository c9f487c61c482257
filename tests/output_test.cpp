// The picture's name on the command line (-o FILE, --output=FILE, --output
// FILE), through the real binary: the picture goes there by every rule of
// the save, the report stays the same, and a failure gives the program's
// own line and one glinto: line naming FILE, with nothing left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

const char OlderPicture[] = "an older picture";
const char CoreLine[] = "Cannot write GLINTO.BMP\r\n";

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  lstat(path.c_str(), &st);
  return st;
}

// A run with three ENTERs in a folder that holds an older GLINTO.BMP,
// which a run writing to FILE must leave alone.
ProgramRun RunWith(const std::vector<std::string>& arguments, ProgramOptions& options) {
  if (options.Folder.empty()) options.Folder = MakeTempFolder();
  WriteFile(options.Folder + "/GLINTO.BMP", OlderPicture);
  options.Input = "\n\n\n";
  options.Arguments = arguments;
  return RunGlinto(options);
}

// What a plain run prints: the report, the same with or without -o.
const std::string& PlainReport() {
  static const std::string report = [] {
    ProgramOptions options;
    options.Input = "\n\n\n";
    return RunGlinto(options).Out;
  }();
  return report;
}

TEST(OutputFile, EachFormWritesThePictureThereAndNothingElse) {
  ASSERT_EQ(Picture().size(), 921654u);
  const std::string absolute = MakeTempFolder() + "/abs.bmp";
  const struct {
    std::vector<std::string> arguments;
    std::string written;  // relative to the run's folder, or absolute
  } cases[] = {
      {{"-o", "out/pic.bmp"}, "out/pic.bmp"},
      {{"-oout/pic.bmp"}, "out/pic.bmp"},
      {{"--output=out/pic.bmp"}, "out/pic.bmp"},
      {{"--output", "out/pic.bmp"}, "out/pic.bmp"},
      {{"-o", "-"}, "-"},
      {{"-o", "GLINTO.BMP.new"}, "GLINTO.BMP.new"},
      {{"-o", absolute}, absolute},
  };
  for (const auto& c : cases) {
    const std::string what = c.arguments.back();
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    ASSERT_EQ(mkdir((options.Folder + "/out").c_str(), 0755), 0);
    WriteFile(options.Folder + "/out/pic.bmp", OlderPicture);  // replaced
    ProgramRun run = RunWith(c.arguments, options);
    EXPECT_EQ(run.ExitCode, 0) << what;
    EXPECT_EQ(run.Err, "") << what;
    EXPECT_TRUE(run.Out == PlainReport()) << what << ": the report differs";
    const std::string path = c.written[0] == '/' ? c.written : options.Folder + "/" + c.written;
    EXPECT_TRUE(ReadFile(path) == Picture()) << what;
    EXPECT_EQ(ReadFile(options.Folder + "/GLINTO.BMP"), OlderPicture) << what;
    // No temporary name left beside the picture or in the current folder.
    std::vector<std::string> top = ListFolder(options.Folder);
    if (c.written[0] != '/' && c.written.find('/') == std::string::npos) {
      EXPECT_EQ(std::count(top.begin(), top.end(), c.written), 1) << what;
      top.erase(std::find(top.begin(), top.end(), c.written));
    }
    EXPECT_EQ(top, (std::vector<std::string>{"GLINTO.BMP", "out"})) << what;
    EXPECT_EQ(ListFolder(options.Folder + "/out"), std::vector<std::string>{"pic.bmp"}) << what;
  }
  EXPECT_EQ(ListFolder(absolute.substr(0, absolute.rfind('/'))),
            std::vector<std::string>{"abs.bmp"});
}

TEST(OutputFile, AFileThatCannotBeWrittenIsTheProgramsLineAndOneNamingIt) {
  const struct {
    const char* name;
    std::string file;
    std::string reason;
  } cases[] = {
      {"a missing folder", "missing/pic.bmp", "No such file or directory"},
      {"a folder", "out", "Is a directory"},
      {"a FIFO", "fifo", "not a regular file"},
      {"a device", "/dev/null", "not a regular file"},
      {"a read-only file", "read-only.bmp", "Permission denied"},
      // A name that could break the line or drive the terminal is escaped.
      {"a name with controls", "no\nsuch/\x1b[2J.bmp", "No such file or directory"},
  };
  struct stat null = StatOf("/dev/null");
  ASSERT_TRUE(S_ISCHR(null.st_mode));
  for (const auto& c : cases) {
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    options.TimeoutSeconds = 60;  // a FIFO opened for writing would wait for a reader
    ASSERT_EQ(mkdir((options.Folder + "/out").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((options.Folder + "/fifo").c_str(), 0644), 0);
    WriteFile(options.Folder + "/read-only.bmp", OlderPicture);
    ASSERT_EQ(chmod((options.Folder + "/read-only.bmp").c_str(), 0444), 0);
    ProgramRun run = RunWith({"-o", c.file}, options);
    EXPECT_FALSE(run.TimedOut) << c.name;
    EXPECT_EQ(run.ExitCode, 1) << c.name;
    std::string shown = c.file == "no\nsuch/\x1b[2J.bmp" ? "no\\nsuch/\\x1b[2J.bmp" : c.file;
    EXPECT_EQ(run.Err, CoreLine + ("glinto: cannot write " + shown + ": " + c.reason + "\n"))
        << c.name;
    EXPECT_TRUE(run.Out == PlainReport()) << c.name << ": the report differs";
    // Everything as it was: nothing made, nothing replaced, no temporary.
    EXPECT_EQ(ListFolder(options.Folder),
              (std::vector<std::string>{"GLINTO.BMP", "fifo", "out", "read-only.bmp"}))
        << c.name;
    EXPECT_TRUE(ListFolder(options.Folder + "/out").empty()) << c.name;
    EXPECT_TRUE(S_ISFIFO(StatOf(options.Folder + "/fifo").st_mode)) << c.name;
    EXPECT_EQ(ReadFile(options.Folder + "/read-only.bmp"), OlderPicture) << c.name;
    EXPECT_EQ(ReadFile(options.Folder + "/GLINTO.BMP"), OlderPicture) << c.name;
    struct stat now = StatOf("/dev/null");
    EXPECT_TRUE(S_ISCHR(now.st_mode) && now.st_rdev == null.st_rdev) << c.name;
  }
}

TEST(OutputFile, TheRulesOfTheSaveApplyToFile) {
  ProgramOptions options;
  options.Folder = MakeTempFolder();
  const std::string& folder = options.Folder;
  ASSERT_EQ(mkdir((folder + "/pictures").c_str(), 0755), 0);
  // The user's own link is followed: its target is replaced in its folder,
  // the link stays.
  WriteFile(folder + "/pictures/mine.bmp", OlderPicture);
  ASSERT_EQ(symlink("pictures/mine.bmp", (folder + "/link.bmp").c_str()), 0);
  ProgramRun run = RunWith({"-o", "link.bmp"}, options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Err, "");
  EXPECT_TRUE(S_ISLNK(StatOf(folder + "/link.bmp").st_mode));
  EXPECT_TRUE(ReadFile(folder + "/pictures/mine.bmp") == Picture());
  EXPECT_EQ(ListFolder(folder + "/pictures"), std::vector<std::string>{"mine.bmp"});
  // A link to no file, in a folder that exists: the file is made there.
  ASSERT_EQ(symlink("pictures/new.bmp", (folder + "/new-link.bmp").c_str()), 0);
  run = RunWith({"--output=new-link.bmp"}, options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(S_ISLNK(StatOf(folder + "/new-link.bmp").st_mode));
  EXPECT_TRUE(ReadFile(folder + "/pictures/new.bmp") == Picture());
  // A file with another hard link is written in place: both names see it.
  WriteFile(folder + "/pictures/linked.bmp", OlderPicture);
  ASSERT_EQ(link((folder + "/pictures/linked.bmp").c_str(), (folder + "/other.bmp").c_str()), 0);
  const ino_t inode = StatOf(folder + "/other.bmp").st_ino;
  run = RunWith({"-o", "pictures/linked.bmp"}, options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(StatOf(folder + "/pictures/linked.bmp").st_ino, inode);
  EXPECT_TRUE(ReadFile(folder + "/other.bmp") == Picture());
  EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"GLINTO.BMP", "link.bmp", "new-link.bmp",
                                                          "other.bmp", "pictures"}));
  EXPECT_EQ(ListFolder(folder + "/pictures"),
            (std::vector<std::string>{"linked.bmp", "mine.bmp", "new.bmp"}));
  EXPECT_EQ(ReadFile(folder + "/GLINTO.BMP"), OlderPicture);
}

}  // namespace
