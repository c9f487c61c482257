/*
 * Starts a built program in a forked child with a prepared folder, environment, limits and
 * descriptors, and gathers its status and output into a ProgramRun. The RunningProgram constructor
 * makes the files and pipes and forks, and the child goes through SetUpChildAndExec; Finish then
 * reaps it and reads what it left, while the destructor kills a run that was not finished. Signals
 * and /proc lookups go to the program itself, but waiting goes to the direct child, which may be a
 * wrapper. Temporary folders share one list, which a test listener settles and empties after each
 * test.
 */
#include "program_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The folders MakeTempFolder made for the test that runs now (or, before the
// first test and after the last, for the program).
std::vector<std::string>& MadeFolders() {
  // Built on first use, so a folder can be made even while static objects of other files are still
  // being set up.
  static std::vector<std::string> made;
  return made;
}

// Removes `path` and all below it, whatever modes the test left on it.
void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat does not follow links: a link to a folder is itself unlinked below, and the tree it
  // points to stays.
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  // Listing a folder and removing its entries need the owner's read, write and search bits, so the
  // mode is reset before ListFolder runs; a folder that cannot be opened would list as empty and
  // rmdir would then fail.
  chmod(path.c_str(), 0700);
  for (const std::string& name : ListFolder(path)) RemoveTree(path + "/" + name);
  rmdir(path.c_str());
}

// A test that passes leaves nothing; a failed one keeps its folders and
// names them, to look into.
void SettleFolders(bool failed, const std::string& who) {
  for (const std::string& folder : MadeFolders()) {
    if (failed) {
      std::printf("kept for %s: %s\n", who.c_str(), folder.c_str());
    } else {
      RemoveTree(folder);
    }
  }
  // Cleared in both cases, so a later test neither removes nor names the folders of an earlier
  // one.
  MadeFolders().clear();
}

// Folders made inside a test are settled by that test's result; those made outside any test wait
// for the end of the program and go by the result of the whole run.
class TempFolderKeeper : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    SettleFolders(test.result()->Failed(), std::string(test.test_suite_name()) + "." + test.name());
  }
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    SettleFolders(unit.Failed(), "the failed run");
  }
};

// The initializer runs before main, so the listener is in place when the tests start. Append hands
// the object to GoogleTest, which deletes it.
const bool keeperInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TempFolderKeeper);
  return true;
}();

}  // namespace

std::string MakeTempFolder() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so `pattern` holds the
  // real path afterwards.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/glinto-test-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  MadeFolders().push_back(pattern);
  return pattern;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string; ParentOf and BlockedReadingInput rely
  // on this for processes that have gone.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FindTool(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    std::string path = folder + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

bool WaitFor(const std::function<bool()>& condition, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // The condition is tested before the clock, so it is tried at least once, even with `seconds`
    // 0.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {

// The parent of process `pid`, from /proc, or -1.
pid_t ParentOf(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or parentheses, so parsing
  // starts after the last one: "42 (a) b) S 7" gives state S and parent 7.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  char state;
  int parent;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
}

pid_t ChildOf(pid_t parent) {
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      // Names that are not numbers, such as "self", give 0 and are passed over.
      pid_t pid = (pid_t)std::atoi(entry->d_name);
      if (pid > 0 && ParentOf(pid) == parent) {
        closedir(dir);
        return pid;
      }
    }
    closedir(dir);
  }
  return -1;
}

// Runs in the forked child and never returns. Each failed step has its own exit code: 120 for
// chdir, 121 for rmdir, 122 for the change of user, 127 for execve. _exit keeps the child from
// running the exit handlers and flushing the buffers copied from the test process.
[[noreturn]] void SetUpChildAndExec(const char* binary, const ProgramOptions& options, int in,
                                    int out, int err) {
  // Copies made by dup2 carry no close-on-exec flag, so they outlive execve, while the pipe ends
  // opened with O_CLOEXEC do not.
  dup2(in, 0);
  if (out >= 0) dup2(out, 1);
  dup2(err, 2);
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  if (out < 0) close(1);
  if (chdir(options.Folder.c_str()) != 0) _exit(120);
  if (options.RemoveFolderFirst && rmdir(options.Folder.c_str()) != 0) _exit(121);
  // Whatever this process ignores or blocks, the program starts with the
  // defaults, as from a shell.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A crash must not leave a core file in the folder whose contents the tests list.
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (options.FileSizeLimit >= 0) {
    struct rlimit limit = {(rlim_t)options.FileSizeLimit, (rlim_t)options.FileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.AddressSpaceLimit >= 0) {
    struct rlimit limit = {(rlim_t)options.AddressSpaceLimit, (rlim_t)options.AddressSpaceLimit};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (options.User >= 0) {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid((gid_t)options.User) != 0 ||
        setuid((uid_t)options.User) != 0) {
      _exit(122);
    }
  }
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "GLINTO_DISPLAY=none"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* v = std::getenv(keep);
    std::string value = v ? v : "";
    // LeakSanitizer cannot stop the threads of a traced process.
    if (!options.Wrapper.empty() && std::string(keep) == "ASAN_OPTIONS") {
      value += value.empty() ? "detect_leaks=0" : ":detect_leaks=0";
    }
    if (!value.empty()) env.push_back(std::string(keep) + "=" + value);
  }
  for (const std::string& e : options.Environment) {
    // A setting of the test replaces one made above.
    std::string name = e.substr(0, e.find('=') + 1);
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& old) { return old.rfind(name, 0) == 0; }),
              env.end());
    env.push_back(e);
  }
  // The pointers lead into the strings of `env`, so they are taken only once that vector no longer
  // changes. The same holds for `args` and `argv`.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // With a wrapper, its first entry is what execve starts and the binary becomes one of its
  // arguments. execve does not search PATH, so that entry needs a path, as FindTool gives.
  std::vector<std::string> args = options.Wrapper;
  args.push_back(binary);
  args.insert(args.end(), options.Arguments.begin(), options.Arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace

// Keeps a reference to `options`, which must outlive this object, and writes a newly made folder
// back into it so that the caller can look there after the run.
RunningProgram::RunningProgram(ProgramOptions& options, const char* binary)
    : options_(options), binary_(binary ? binary : GLINTO_BINARY) {
  if (options_.Folder.empty()) options_.Folder = MakeTempFolder();
  // Input and output files live apart from the program's own folder, so listing that folder shows
  // only what the program left.
  std::string scratch = MakeTempFolder();
  std::string in = scratch + "/in";
  out_ = scratch + "/out";
  err_ = scratch + "/err";
  std::ofstream(in, std::ios::binary) << options_.Input;

  int inputPipe[2] = {-1, -1}, outputPipe[2] = {-1, -1};
  if (options_.KeepInputOpen && pipe2(inputPipe, O_CLOEXEC) != 0) std::abort();
  if (options_.InputThroughPipe) {
    // The whole input is written before any reader exists, so it must fit in the pipe's buffer or
    // this write would block for good.
    if (options_.Input.size() > 65536 || pipe2(inputPipe, O_CLOEXEC) != 0) std::abort();
    if (write(inputPipe[1], options_.Input.data(), options_.Input.size()) !=
        (ssize_t)options_.Input.size())
      std::abort();
    close(inputPipe[1]);
    inputPipe[1] = -1;
  }
  bool piped = options_.StandardOutput == Output::PipeNoReader ||
               options_.StandardOutput == Output::PipeReaderLeaves;
  if (piped && pipe2(outputPipe, O_CLOEXEC) != 0) std::abort();
  if (options_.StandardOutput == Output::PipeNoReader) {
    close(outputPipe[0]);  // gone before the program writes anything
    outputPipe[0] = -1;
  }

  pid_ = fork();
  if (pid_ == 0) {
    bool pipedIn = options_.KeepInputOpen || options_.InputThroughPipe;
    int fdIn = pipedIn ? inputPipe[0] : open(in.c_str(), O_RDONLY);
    int fdOut = -1;
    switch (options_.StandardOutput) {
      case Output::File:
        // Opened before SetUpChildAndExec changes folder or user, so a program run as another user
        // can still write to it.
        fdOut = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      case Output::Closed:
        break;
      case Output::DevFull:
        fdOut = open("/dev/full", O_WRONLY);
        break;
      case Output::PipeNoReader:
      case Output::PipeReaderLeaves:
        fdOut = outputPipe[1];
        break;
    }
    int fdErr = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    SetUpChildAndExec(binary_, options_, fdIn, fdOut, fdErr);
  }
  // Holding the read end keeps the unread bytes in the pipe after the program has ended, for
  // Finish to collect.
  if (options_.InputThroughPipe) inputLeft_ = inputPipe[0];
  if (options_.KeepInputOpen) {
    close(inputPipe[0]);
    input_ = inputPipe[1];
    Type(options_.Input);
  }
  if (piped) {
    // With this copy of the write end still open, the loop below would never see the end of a
    // program that prints fewer than 10 bytes.
    close(outputPipe[1]);
    if (outputPipe[0] >= 0) {
      // Like `head -c 10`: the first bytes, then the reader is gone.
      char first[10];
      size_t got = 0;
      while (got < sizeof first) {
        ssize_t n = read(outputPipe[0], first + got, sizeof first - got);
        if (n <= 0) break;
        got += (size_t)n;
      }
      close(outputPipe[0]);
    }
  }
}

RunningProgram::~RunningProgram() {
  if (!finished_) {
    kill(ProgramPid(), SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0) close(input_);
  if (inputLeft_ >= 0) close(inputLeft_);
}

pid_t RunningProgram::ProgramPid() {
  if (options_.Wrapper.empty()) return pid_;
  // The wrapper needs time to start its child, so this polls for up to 10 seconds. A pid once
  // found is kept; otherwise the next call searches again.
  if (program_ < 0) WaitFor([this] { return (program_ = ChildOf(pid_)) > 0; }, 10);
  return program_;
}

void RunningProgram::Type(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = write(input_, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += (size_t)n;
  }
}

void RunningProgram::CloseInput() {
  if (input_ >= 0) close(input_);
  // Reset so that the destructor or a second call does not close a number that has since been
  // given to another file.
  input_ = -1;
}

bool RunningProgram::BlockedReadingInput(double seconds) {
  pid_t pid = ProgramPid();
  std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  // "0 0x0 ...": read(2) on descriptor 0.
  const std::string reading = std::to_string(SYS_read) + " 0x0 ";
  // A process on the CPU shows "running" here and a vanished one reads as empty, so neither counts
  // as blocked.
  return WaitFor([&] { return ReadFile(path).rfind(reading, 0) == 0; }, seconds);
}

void RunningProgram::Signal(int sig) { kill(ProgramPid(), sig); }

// Call it once per run, since the child is reaped here. With a wrapper, the status is the
// wrapper's.
ProgramRun RunningProgram::Finish() {
  ProgramRun run;
  int status = 0;
  bool ended =
      WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, options_.TimeoutSeconds);
  if (!ended) {
    run.TimedOut = true;
    kill(ProgramPid(), SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  // From here on the pid may belong to another process, so the destructor must not signal it.
  finished_ = true;
  CloseInput();
  if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.Signal = WTERMSIG(status);
  // Empty unless standard output went to a file, since only then was this one created.
  run.Out = ReadFile(out_);
  run.Err = ReadFile(err_);
  if (inputLeft_ >= 0) {
    char buffer[4096];
    // The constructor closed the write end, so this ends at the last byte instead of blocking.
    for (ssize_t n; (n = read(inputLeft_, buffer, sizeof buffer)) > 0;)
      run.InputLeft.append(buffer, n);
    close(inputLeft_);
    inputLeft_ = -1;
  }
  return run;
}

ProgramRun RunBinary(const char* binary, ProgramOptions& options) {
  RunningProgram program(options, binary);
  return program.Finish();
}

ProgramRun RunGlinto(ProgramOptions& options) { return RunBinary(GLINTO_BINARY, options); }

ProgramRun RunVberec(ProgramOptions& options) { return RunBinary(VBEREC_BINARY, options); }

const std::string& Picture() {
  // The bytes are held in memory, so they stay valid after the first caller's test ends and its
  // folder is removed.
  static const std::string picture = [] {
    ProgramOptions options;
    options.Input = "\n\n\n";
    RunGlinto(options);
    return ReadFile(options.Folder + "/GLINTO.BMP");
  }();
  return picture;
}

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

namespace {

// The short name of a fault signal, as a sanitizer's report gives it.
const char* FaultName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SEGV";
    case SIGBUS:
      return "BUS";
    case SIGFPE:
      return "FPE";
    default:
      return nullptr;
  }
}

}  // namespace

void ExpectEndedBy(const ProgramRun& run, int sig) {
  const char* name = FaultName(sig);
  if (Sanitized() && name) {
    EXPECT_EQ(run.Signal, 0);
    EXPECT_NE(run.ExitCode, 0);
    // Matches "AddressSanitizer: SEGV " and "ThreadSanitizer: SEGV " alike; the last space ends
    // the signal's name.
    EXPECT_NE(run.Err.find(std::string("Sanitizer: ") + name + " "), std::string::npos) << run.Err;
  } else {
    EXPECT_EQ(run.Signal, sig) << "exit code " << run.ExitCode << ", " << run.Err;
  }
}

std::vector<std::string> Strace(const std::vector<std::string>& options, const std::string& log) {
  std::string strace = FindTool("strace");
  if (strace.empty()) return {};
  // -o keeps the trace out of standard error, so ProgramRun::Err holds the program's own text. A
  // relative `log` would land in the program's folder, as the child changes folder first.
  std::vector<std::string> wrapper = {strace, "-f", "-qq", "-o", log};
  wrapper.insert(wrapper.end(), options.begin(), options.end());
  return wrapper;
}

bool CanRunAs(int uid) {
  // The user change cannot be undone, so a child makes it and answers by its exit code. Without
  // the right to change user, the answer is false.
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid((gid_t)uid) != 0 || setuid((uid_t)uid) != 0) _exit(1);
    _exit(access(GLINTO_BINARY, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
