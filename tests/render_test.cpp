// The image renderer on the built-in scene: which rows it writes, in which
// order, and what lands in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/builtin_scene.h"
#include "screen_fixture.h"

namespace {

BuiltinScene built;  // static storage, zero-filled like the program's

const uint8_t Sentinel = 0xA5;

class RenderTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    built.Build();
    Open();
    auto& fb = Machine().FrameBuffer();
    std::fill(fb.begin(), fb.end(), Sentinel);
  }
  void TearDown() override {
    Machine().OnWindowCall = nullptr;
    ScreenFixture::TearDown();
  }
  // Rows whose first pixel has been written: every row begins at column 0,
  // and the background there is never the sentinel.
  std::vector<int> StartedRows() {
    std::vector<int> rows;
    const auto& fb = Machine().FrameBuffer();
    for (int y = 0; y < 480; ++y) {
      if (fb[(size_t)y * 1920] != Sentinel) rows.push_back(y);
    }
    return rows;
  }
  bool RowUntouched(int y) {
    const auto& fb = Machine().FrameBuffer();
    return std::all_of(fb.begin() + (size_t)y * 1920, fb.begin() + (size_t)(y + 1) * 1920,
                       [](uint8_t b) { return b == Sentinel; });
  }
};

TEST_F(RenderTest, FourInterlacedPassesInRowOrder0213) {
  std::vector<int> order;
  for (int first : {0, 2, 1, 3}) {
    for (int y = first; y < 480; y += 4) order.push_back(y);
  }
  // At every move of the window, the rows begun so far must be a prefix of
  // that order.
  std::vector<size_t> prefixes;
  Machine().OnWindowCall = [&](const host::WindowCall&) {
    std::vector<int> started = StartedRows();
    std::vector<int> prefix(order.begin(), order.begin() + started.size());
    std::sort(prefix.begin(), prefix.end());
    EXPECT_EQ(started, prefix) << "after " << prefixes.size() << " window calls";
    prefixes.push_back(started.size());
  };
  built.World.Render(screen);
  Machine().OnWindowCall = nullptr;

  EXPECT_EQ(StartedRows().size(), 480u);
  EXPECT_TRUE(std::is_sorted(prefixes.begin(), prefixes.end()));
  // Each pass begins in bank 0 again, so the window is seen at every pass
  // boundary.
  for (size_t boundary : {0u, 120u, 240u, 360u}) {
    EXPECT_NE(std::find(prefixes.begin(), prefixes.end(), boundary), prefixes.end()) << boundary;
  }
  // Pass 1 ends in bank 13; the other three reach bank 14.
  EXPECT_EQ(Machine().WindowCalls.size(), 14u + 15u + 15u + 15u);

  // The rest of bank 14 is not written.
  const auto& fb = Machine().FrameBuffer();
  EXPECT_TRUE(std::all_of(fb.begin() + 921600, fb.begin() + 15 * 65536,
                          [](uint8_t b) { return b == Sentinel; }));
  // Column 0 is background on every row, so the rows begun were read right.
  for (int y = 0; y < 480; ++y) ASSERT_EQ(PixelBytes(0, y), "\x40\x40\x40") << y;
  // The corner misses every sphere; the centre shows sphere 1.
  EXPECT_EQ(PixelBytes(0, 0), "\x40\x40\x40");
  EXPECT_EQ(PixelBytes(639, 479), "\x40\x40\x40");
  EXPECT_NE(PixelBytes(320, 240), "\x40\x40\x40");
}

TEST_F(RenderTest, HeightNotAMultipleOfFourWritesNoRowPastTheScreen) {
  for (int16_t height : {477, 478, 479}) {
    SetUp();
    screen.Height = height;
    built.World.Render(screen);
    for (int y = 0; y < 480; ++y) {
      EXPECT_EQ(RowUntouched(y), y >= height) << "height " << height << ", row " << y;
    }
  }
}

TEST_F(RenderTest, EveryPixelWrittenAndNoStateCarriedOver) {
  // Rendering over two different fillings gives the same frame: every pixel
  // is written (an unwritten one would keep each filling), and no state
  // leaks from one pixel or one call to the next.
  built.World.Render(screen);
  auto& fb = Machine().FrameBuffer();
  std::vector<uint8_t> once(fb.begin(), fb.begin() + 921600);
  std::fill(fb.begin(), fb.end(), (uint8_t)~Sentinel);
  built.World.Depth = 77;
  built.World.Render(screen);
  EXPECT_TRUE(std::equal(once.begin(), once.end(), fb.begin()));
}

// Each pixel's colour as the tracer is written: the primary segment made
// by the search itself, every object tried, no buffer.
void WrittenPixel(Scene& scene, int x, int y, uint8_t bgr[3]) {
  Vec3 target = {(float)(x - 320), (float)(y - 240), 0.0f};
  HitRecord hit{};
  hit.Dist2 = SearchBound;
  scene.Depth = 1;
  Rgb c = scene.Background;
  if (scene.FindHit(scene.Eye, target, nullptr, nullptr, hit)) {
    scene.Shade(scene.Eye, hit);
    c = hit.Color;
  }
  bgr[0] = (uint8_t)c.blue;
  bgr[1] = (uint8_t)c.green;
  bgr[2] = (uint8_t)c.red;
}

TEST_F(RenderTest, EyesOfEveryKindGiveThePixelsAsWritten) {
  // The built-in eye, one off the pixel grid, one far away, one with
  // signed zeros: Render's own primary segments, boxes and buffers must
  // give every pixel exactly as the plain trace does.
  const Vec3 eyes[] = {{0.0f, 0.0f, -800.0f},
                       {0.3f, -17.25f, -611.1f},
                       {-1234.5f, 987.75f, -20000.0f},
                       {-0.0f, -0.0f, -350.0f}};
  auto& fb = Machine().FrameBuffer();
  for (const Vec3& eye : eyes) {
    built.World.Eye = eye;
    built.World.Render(screen);
    long differ = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        uint8_t bgr[3];
        WrittenPixel(built.World, x, y, bgr);
        if (std::memcmp(bgr, &fb[(size_t)y * 1920 + 3 * x], 3) != 0) ++differ;
      }
    }
    EXPECT_EQ(differ, 0) << "eye " << eye.x << ", " << eye.y << ", " << eye.z;
  }
}

}  // namespace
