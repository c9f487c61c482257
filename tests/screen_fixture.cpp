/*
 * Gives each test a captured console and a newly opened screen, and works out the bank sequence of
 * a save to compare with recorded window calls.
 */
#include "screen_fixture.h"

void ScreenFixture::SetUp() {
  host::Start();
  out.clear();
  host::CaptureOutputForTest(&out);
}

// The capture holds a pointer to the member `out`, so it must end before the fixture is destroyed.
void ScreenFixture::TearDown() { host::CaptureOutputForTest(nullptr); }

void ScreenFixture::Open(const host::AdapterImage& image) {
  Machine().Install(image);
  host::SetInputForTest("\n");
  screen = Screen{};
  screen.Init();
  Machine().WindowCalls.clear();
}

std::string ScreenFixture::PixelBytes(int x, int y) {
  // Right only for lines of 1,920 bytes: (85, 34) gives 65,280 + 255 = 65,535.
  size_t at = (size_t)y * 1920 + 3 * x;
  const auto& fb = Machine().FrameBuffer();
  return std::string(reinterpret_cast<const char*>(fb.data() + at), 3);
}

std::vector<uint16_t> SaveBanks(uint16_t bytesPerLine) {
  BankTrail trail;
  for (int y = 479; y >= 0; --y) {
    for (int x = 0; x < 640; ++x) {
      uint32_t at = (uint32_t)y * bytesPerLine + 3 * x;
      trail.Pixel(at);  // read
      // A pixel across banks 0 and 1 adds 0, 1 for the read and 0, 1 again here.
      trail.Pixel(at);  // blank
    }
  }
  return trail.Banks;
}

std::vector<uint16_t> CalledPositions(const std::vector<host::WindowCall>& calls) {
  std::vector<uint16_t> positions;
  for (const host::WindowCall& call : calls) {
    positions.push_back(call.Position);
    EXPECT_EQ(call.Func, Display.WindowFunc);
    EXPECT_EQ(call.Window, Display.WindowNumber);
  }
  return positions;
}
