#include "program_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string MakeTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/glinto-test-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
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

ProgramRun RunBinary(const char* binary, ProgramOptions& options) {
  if (options.Folder.empty()) options.Folder = MakeTempFolder();
  std::string scratch = MakeTempFolder();
  std::string in = scratch + "/in", out = scratch + "/out", err = scratch + "/err";
  std::ofstream(in, std::ios::binary) << options.Input;
  // Through a pipe, the test keeps its own read end to see what is left.
  int pipeFds[2] = {-1, -1};
  if (options.InputThroughPipe) {
    if (options.Input.size() > 65536 || pipe(pipeFds) != 0) std::abort();
    if (write(pipeFds[1], options.Input.data(), options.Input.size()) !=
        (ssize_t)options.Input.size())
      std::abort();
    close(pipeFds[1]);
  }

  pid_t pid = fork();
  if (pid == 0) {
    int fdIn = options.InputThroughPipe ? pipeFds[0] : open(in.c_str(), O_RDONLY);
    int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fdIn, 0);
    dup2(fdOut, 1);
    dup2(fdErr, 2);
    if (chdir(options.Folder.c_str()) != 0) _exit(120);
    if (options.RemoveFolderFirst && rmdir(options.Folder.c_str()) != 0) _exit(121);
    if (options.FileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {(rlim_t)options.FileSizeLimit, (rlim_t)options.FileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "GLINTO_DISPLAY=none"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    }
    for (const std::string& e : options.Environment) {
      // A setting of the test replaces the default of the same name.
      std::string name = e.substr(0, e.find('=') + 1);
      env.erase(std::remove_if(env.begin(), env.end(),
                               [&](const std::string& d) { return d.rfind(name, 0) == 0; }),
                env.end());
      env.push_back(e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(binary)};
    for (std::string& a : options.Arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(binary, argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ProgramRun run;
  if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
  run.Out = ReadFile(out);
  run.Err = ReadFile(err);
  if (options.InputThroughPipe) {
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
      run.InputLeft.append(buffer, n);
    close(pipeFds[0]);
  }
  return run;
}

ProgramRun RunGlinto(ProgramOptions& options) { return RunBinary(GLINTO_BINARY, options); }

ProgramRun RunVberec(ProgramOptions& options) { return RunBinary(VBEREC_BINARY, options); }
