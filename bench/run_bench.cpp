// How fast the picture is made: Render alone into the headless screen, the
// whole program run inside this process, and the real binary from exec to
// exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/builtin_scene.h"
#include "app/run.h"
#include "display/screen.h"
#include "platform/host/adapters/profiles.h"
#include "platform/host/console.h"
#include "platform/host/machine.h"
#include "platform/host/start.h"

namespace {

BuiltinScene built;
Screen screen;
std::string console;  // the report and prompt, kept off the terminal

// Each run writes GLINTO.BMP: keep it out of the caller's folder, in a
// folder of its own under TMPDIR that goes when the benchmarks end.
std::string scratch;

void RemoveScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

void EnterScratchFolder() {
  if (!scratch.empty()) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/glinto-bench-XXXXXX";
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) std::abort();
  scratch = pattern;
  std::atexit(RemoveScratchFolder);
}

void OpenScreen() {
  host::Start();
  host::CaptureOutputForTest(&console);
  host::TheMachine().Install(host::DefaultAdapter());
  host::SetInputForTest("\n");
  screen.Init();
}

void BM_Render(benchmark::State& state) {
  OpenScreen();
  built.Build();
  for (auto _ : state) {
    built.World.Render(screen);
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] =
      benchmark::Counter(640.0 * 480.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

// Everything the program does from the co-processor check to text mode,
// the file included, without the start of a process.
void BM_ProgramRun(benchmark::State& state) {
  EnterScratchFolder();
  host::Start();
  host::CaptureOutputForTest(&console);
  for (auto _ : state) {
    host::TheMachine().Install(host::DefaultAdapter());
    host::SetInputForTest("\n\n\n");
    console.clear();
    if (RunProgram() != 0) state.SkipWithError("the run failed");
  }
  state.counters["pixels/s"] =
      benchmark::Counter(640.0 * 480.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProgramRun)->Unit(benchmark::kMillisecond);

// The binary itself, headless, standard input at its end.
void BM_BinaryRun(benchmark::State& state) {
  EnterScratchFolder();
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
      dup2(in, 0);
      dup2(out, 1);
      char display[] = "GLINTO_DISPLAY=none";
      char* env[] = {display, nullptr};
      char* argv[] = {const_cast<char*>(GLINTO_BINARY), nullptr};
      execve(GLINTO_BINARY, argv, env);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the run failed");
  }
}
BENCHMARK(BM_BinaryRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
