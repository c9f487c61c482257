// What the live display costs the tracer: the image traced again and again
// (Screen.Clear, then Render) on the screen that the run opened, with the
// display that GLINTO_DISPLAY chooses. Run once with GLINTO_DISPLAY=none and
// once with GLINTO_DISPLAY=window (under an X server) and compare.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "app/builtin_scene.h"
#include "display/screen.h"
#include "platform/host/console.h"
#include "platform/host/start.h"

namespace {

BuiltinScene TheScene;
Screen TheScreen;

void Trace(benchmark::State& state) {
  for (auto _ : state) {
    TheScreen.Clear();
    TheScene.World.Render(TheScreen);
  }
}
BENCHMARK(Trace)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  host::Start();
  TheScene.Build();
  // The set-up's report and prompt go nowhere; its wait gets its ENTER.
  host::SetInputForTest("\n");
  int out = ::dup(1), null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  TheScreen.Init();
  ::dup2(out, 1);
  ::close(null);
  ::close(out);
  benchmark::RunSpecifiedBenchmarks();
  TheScreen.Done();
  benchmark::Shutdown();
  return 0;
}
