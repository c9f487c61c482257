// Runs a real binary of the build (glinto, vberec) in a folder of its own, with a given standard
// input and environment, and collects what it leaves behind.
#ifndef GLINTO_TESTS_PROGRAM_RUNNER_H
#define GLINTO_TESTS_PROGRAM_RUNNER_H

#include <string>
#include <vector>

struct ProgramRun {
  int ExitCode = -1;  // -1 when it did not exit normally
  std::string Out, Err;
  std::string InputLeft;  // with InputThroughPipe: what the program left unread
};

struct ProgramOptions {
  std::string Input;                     // standard input, all of it
  bool InputThroughPipe = false;         // a pipe (at most 64 KB) instead of a file
  std::vector<std::string> Environment;  // NAME=value, added to a clean one, over its defaults
  std::vector<std::string> Arguments;    // the command line after the name
  std::string Folder;                    // current folder; made when empty
  bool RemoveFolderFirst = false;        // run in a folder that is gone
  long FileSizeLimit = -1;               // RLIMIT_FSIZE for the child
};

// A fresh empty folder under the test's temporary directory.
std::string MakeTempFolder();
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
// The names in `folder`, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& folder);

// Runs `binary`; RunGlinto and RunVberec run the build's programs.
ProgramRun RunBinary(const char* binary, ProgramOptions& options);
ProgramRun RunGlinto(ProgramOptions& options);
ProgramRun RunVberec(ProgramOptions& options);

#endif
