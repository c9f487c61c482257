#include "screen_fixture.h"

void ScreenFixture::SetUp() {
  host::Start();
  out.clear();
  host::CaptureOutputForTest(&out);
}

void ScreenFixture::TearDown() { host::CaptureOutputForTest(nullptr); }

void ScreenFixture::Open(const host::AdapterImage& image) {
  Machine().Install(image);
  host::SetInputForTest("\n");
  screen = Screen{};
  screen.Init();
  Machine().WindowCalls.clear();
}

std::string ScreenFixture::PixelBytes(int x, int y) {
  size_t at = (size_t)y * 1920 + 3 * x;
  const auto& fb = Machine().FrameBuffer();
  return std::string(reinterpret_cast<const char*>(fb.data() + at), 3);
}
