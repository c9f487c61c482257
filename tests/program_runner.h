// Runs a real binary of the build (glinto, vberec) in a folder of its own, with a given standard
// input and environment, and collects what it leaves behind.
#ifndef GLINTO_TESTS_PROGRAM_RUNNER_H
#define GLINTO_TESTS_PROGRAM_RUNNER_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
  int ExitCode = -1;  // -1 when it did not exit normally
  int Signal = 0;     // the signal that ended it, 0 when it exited
  bool TimedOut = false;
  std::string Out, Err;
  std::string InputLeft;  // with InputThroughPipe: what the program left unread
};

// Where standard output goes.
enum class Output {
  File,             // a file, collected in ProgramRun::Out
  Closed,           // descriptor 1 not open at all
  DevFull,          // /dev/full: every write fails with ENOSPC
  PipeNoReader,     // a pipe whose reader has gone before the first write
  PipeReaderLeaves  // a pipe whose reader takes 10 bytes and goes
};

struct ProgramOptions {
  std::string Input;                     // standard input, all of it
  bool KeepInputOpen = false;            // a pipe that stays open after Input
  bool InputThroughPipe = false;         // a pipe (at most 64 KB) holding Input, then its end
  std::vector<std::string> Environment;  // NAME=value, added to a clean one, over its defaults
  std::vector<std::string> Arguments;    // the command line after the name
  std::string Folder;                    // current folder; made when empty
  bool RemoveFolderFirst = false;        // run in a folder that is gone
  long FileSizeLimit = -1;               // RLIMIT_FSIZE; SIGXFSZ keeps its default
  long AddressSpaceLimit = -1;           // RLIMIT_AS, bytes
  int User = -1;                         // run as this user and group id
  std::vector<std::string> Wrapper;      // runs the program, e.g. strace and its options
  Output StandardOutput = Output::File;
  int TimeoutSeconds = 120;  // then the run is killed and counts as timed out
};

// A fresh empty folder under $TMPDIR (default /tmp). Removed with all in it
// when the test that made it ends, unless the test failed: then it stays and
// its path is printed.
std::string MakeTempFolder();
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
// The names in `folder`, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& folder);
// The full path of `name` on /usr/bin:/bin, or "" when it is not there.
std::string FindTool(const std::string& name);
// True once `condition` holds, checked every few milliseconds for at most
// `seconds`.
bool WaitFor(const std::function<bool()>& condition, double seconds);

// One run of `binary` (glinto when null), started by the constructor.
class RunningProgram {
 public:
  explicit RunningProgram(ProgramOptions& options, const char* binary = nullptr);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // glinto itself: the child, or the wrapper's child once it is there.
  pid_t ProgramPid();
  // More standard input (KeepInputOpen), and its end.
  void Type(const std::string& text);
  void CloseInput();
  // True once glinto's main thread blocks reading standard input.
  bool BlockedReadingInput(double seconds);
  void Signal(int sig);
  // Waits for the end (bounded by TimeoutSeconds) and collects the output.
  ProgramRun Finish();

 private:
  ProgramOptions& options_;
  const char* binary_;
  std::string out_, err_;
  pid_t pid_ = -1, program_ = -1;
  int input_ = -1;
  int inputLeft_ = -1;  // InputThroughPipe: the test's read end, to see what is left
  bool finished_ = false;
};

// Runs `binary`; RunGlinto and RunVberec run the build's programs.
ProgramRun RunBinary(const char* binary, ProgramOptions& options);
ProgramRun RunGlinto(ProgramOptions& options);
ProgramRun RunVberec(ProgramOptions& options);

// The picture of a plain run (three ENTERs), made once.
const std::string& Picture();

// Whether this test program runs under AddressSanitizer or ThreadSanitizer.
bool Sanitized();
// The program ended by `sig` as by its default action. A sanitizer takes
// SIGSEGV, SIGBUS and SIGFPE itself: the program hands the signal on to the
// action it found, which reports it and exits with a failure.
void ExpectEndedBy(const ProgramRun& run, int sig);

// strace, logging to `log`, with the given options (which syscalls, what
// tampering), or empty when there is no strace: a Wrapper.
std::vector<std::string> Strace(const std::vector<std::string>& options,
                                const std::string& log = "/dev/null");
#define REQUIRE_STRACE(wrapper) \
  if ((wrapper).empty()) GTEST_SKIP() << "strace is not installed (scripts/test.sh installs it)"

// Can user `uid` (with group `uid`) run the binary from where it is?
bool CanRunAs(int uid);

#endif
