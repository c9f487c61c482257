// Line and circle drawing on the substitute adapter. Every test compares the
// whole frame buffer before and after a drawing, so a stray byte anywhere
// (a wrapped coordinate, a pixel past an edge) shows up, not only the
// pixels that were expected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <sstream>
#include <vector>

#include "screen_fixture.h"

namespace {

struct Point {
  int x, y;
};

// The colour every drawing uses. Each word has bits above the low byte or is
// negative, so only the low bytes may reach the frame buffer, in the order
// blue, green, red.
const int16_t Red = 0x1F0, Green = -2, Blue = 0x0C3;
const uint8_t StoredBytes[3] = {0xC3, 0xFE, 0xF0};
// What the frame buffer holds before a drawing: no colour byte equals it.
const uint8_t Background = 0x5A;

std::string Describe(const PixelSet& pixels) {
  std::ostringstream s;
  int shown = 0;
  for (const auto& p : pixels) {
    if (shown++ == 24) {
      s << " ... (" << pixels.size() << " in all)";
      break;
    }
    s << " (" << p.first << "," << p.second << ")";
  }
  return s.str();
}

::testing::AssertionResult SamePixels(const PixelSet& drawn, const PixelSet& expected) {
  PixelSet missing, extra;
  for (const auto& p : expected) {
    if (!drawn.count(p)) missing.insert(p);
  }
  for (const auto& p : drawn) {
    if (!expected.count(p)) extra.insert(p);
  }
  if (missing.empty() && extra.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "missing:" << Describe(missing) << "\n  extra:" << Describe(extra);
}

PixelSet Pixels(std::initializer_list<Point> points) {
  PixelSet set;
  for (const Point& p : points) set.insert({p.x, p.y});
  return set;
}

// The points a line visits, from its closed form rather than its loop: the
// major axis advances at every point; on the other axis, with difference
// d > 0 over n steps, point i lies ceil((i + 1) * d / n) - 1 steps out.
std::vector<Point> Walk(int x1, int y1, int x2, int y2) {
  int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  int sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
  int n = std::max(dx, dy);
  auto out = [n](int i, int d) { return d == 0 ? 0 : ((i + 1) * d + n - 1) / n - 1; };
  std::vector<Point> points;
  for (int i = 0; i <= n; ++i) points.push_back({x1 + sx * out(i, dx), y1 + sy * out(i, dy)});
  return points;
}

void AddVisible(PixelSet& set, const std::vector<Point>& points, int width, int height) {
  for (const Point& p : points) {
    if (0 <= p.x && p.x < width && 0 <= p.y && p.y < height) set.insert({p.x, p.y});
  }
}

PixelSet ExpectedLine(int x1, int y1, int x2, int y2, int width = 640, int height = 480) {
  PixelSet set;
  AddVisible(set, Walk(x1, y1, x2, y2), width, height);
  return set;
}

// A circle's 17 vertex offsets of one quadrant: (r, 0), then i = 1 to 16 at
// the angle i * pi / 32, each offset rounded with halves away from zero.
std::vector<Point> FormulaVertices(int r) {
  std::vector<Point> v{{r, 0}};
  for (int i = 1; i <= 16; ++i) {
    double theta = i * std::numbers::pi / 32;
    v.push_back({(int)std::round(r * std::cos(theta)), (int)std::round(r * std::sin(theta))});
  }
  return v;
}

// The 64 chords through the vertices, in the four mirrored quadrants.
PixelSet ExpectedCircle(int cx, int cy, const std::vector<Point>& v) {
  PixelSet set;
  for (size_t i = 1; i < v.size(); ++i) {
    const Point p = v[i - 1], q = v[i];
    for (int mx : {1, -1}) {
      for (int my : {1, -1}) {
        AddVisible(set, Walk(cx + mx * p.x, cy + my * p.y, cx + mx * q.x, cy + my * q.y), 640, 480);
      }
    }
  }
  return set;
}

class DrawFixture : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    Open();
    auto& fb = Machine().FrameBuffer();
    std::fill(fb.begin(), fb.end(), Background);
    before.assign(fb.begin(), fb.end());
  }

  // The pixels changed since the last call, each checked to hold the
  // drawing colour; any other changed byte of the frame buffer is a
  // failure. Puts the background back for the next drawing.
  PixelSet Drawn() {
    auto& fb = Machine().FrameBuffer();
    PixelSet changed;
    const size_t frame = 480 * 1920;
    for (int y = 0; y < 480; ++y) {
      size_t row = (size_t)y * 1920;
      if (std::memcmp(&fb[row], &before[row], 1920) == 0) continue;
      for (int x = 0; x < 640; ++x) {
        const uint8_t* p = &fb[row + 3 * x];
        if (std::memcmp(p, &before[row + 3 * x], 3) == 0) continue;
        changed.insert({x, y});
        EXPECT_EQ(std::memcmp(p, StoredBytes, 3), 0)
            << "pixel (" << x << "," << y << ") holds " << (int)p[0] << " " << (int)p[1] << " "
            << (int)p[2];
      }
      std::memcpy(&fb[row], &before[row], 1920);
    }
    size_t tail = fb.size() - frame;
    if (std::memcmp(&fb[frame], &before[frame], tail) != 0) {
      size_t at = frame;
      while (fb[at] == before[at]) ++at;
      ADD_FAILURE() << "byte " << at << " beyond the frame was written";
      std::memcpy(&fb[frame], &before[frame], tail);
    }
    return changed;
  }

  void Line(int x1, int y1, int x2, int y2) {
    screen.Line((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, Red, Green, Blue);
  }
  void Circle(int cx, int cy, int r) {
    screen.Circle((int16_t)cx, (int16_t)cy, (int16_t)r, Red, Green, Blue);
  }

  std::vector<uint8_t> before;
};

class LineTest : public DrawFixture {};
class CircleTest : public DrawFixture {};

TEST_F(LineTest, DrawsTheListedPixels) {
  struct {
    int x1, y1, x2, y2;
    PixelSet pixels;
  } cases[] = {
      {3, 3, 3, 3, Pixels({{3, 3}})},
      {0, 0, 4, 2, Pixels({{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}})},
      {0, 0, 10, 3,
       Pixels({{0, 0},
               {1, 0},
               {2, 0},
               {3, 1},
               {4, 1},
               {5, 1},
               {6, 2},
               {7, 2},
               {8, 2},
               {9, 2},
               {10, 3}})},
      // Row 1 only at the far end; reversed, row 0 only at the far end.
      {0, 0, 10, 1,
       Pixels({{0, 0},
               {1, 0},
               {2, 0},
               {3, 0},
               {4, 0},
               {5, 0},
               {6, 0},
               {7, 0},
               {8, 0},
               {9, 0},
               {10, 1}})},
      {10, 1, 0, 0,
       Pixels({{10, 1},
               {9, 1},
               {8, 1},
               {7, 1},
               {6, 1},
               {5, 1},
               {4, 1},
               {3, 1},
               {2, 1},
               {1, 1},
               {0, 0}})},
      {20, 7, 24, 7, Pixels({{20, 7}, {21, 7}, {22, 7}, {23, 7}, {24, 7}})},
      {7, 6, 7, 2, Pixels({{7, 6}, {7, 5}, {7, 4}, {7, 3}, {7, 2}})},
      {50, 50, 46, 54, Pixels({{50, 50}, {49, 51}, {48, 52}, {47, 53}, {46, 54}})},
      // Steep: x moves at the points where the accumulator passes n.
      {0, 0, 2, 5, Pixels({{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}})},
      // Mirrored in x: the pixels of (0, 0, 4, 2) mirrored.
      {30, 30, 26, 32, Pixels({{30, 30}, {29, 30}, {28, 31}, {27, 31}, {26, 32}})},
      {639, 479, 639, 479, Pixels({{639, 479}})},
  };
  for (const auto& c : cases) {
    Line(c.x1, c.y1, c.x2, c.y2);
    EXPECT_TRUE(SamePixels(Drawn(), c.pixels))
        << "Line(" << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << ")";
  }
}

TEST_F(LineTest, ClipsPointByPoint) {
  struct {
    int x1, y1, x2, y2;
    PixelSet pixels;
  } cases[] = {
      {-5, 10, 5, 10, Pixels({{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}})},
      {635, 20, 645, 20, Pixels({{635, 20}, {636, 20}, {637, 20}, {638, 20}, {639, 20}})},
      {100, 475, 100, 485, Pixels({{100, 475}, {100, 476}, {100, 477}, {100, 478}, {100, 479}})},
      // The walk of (0, 0, 10, 3) shifted left by 3: the visible part keeps
      // the steps of the whole walk, it does not start afresh at the edge.
      {-3, 0, 7, 3, Pixels({{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 3}})},
      {-10, -10, -1, -1, {}},
      {640, 0, 700, 479, {}},
      {0, 480, 639, 480, {}},
      {-1, 0, -1, 479, {}},
      {-300, -300, -1, 479, {}},
  };
  for (const auto& c : cases) {
    Line(c.x1, c.y1, c.x2, c.y2);
    EXPECT_TRUE(SamePixels(Drawn(), c.pixels))
        << "Line(" << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << ")";
  }

  // Long lines across and past the screen, against the walk.
  const int through[][4] = {{-100, -50, 740, 530},
                            {700, -20, -60, 500},
                            {-7, 479, 645, 473},
                            {319, -400, 321, 900},
                            {-10, 5, 30, 9}};
  for (const auto& t : through) {
    Line(t[0], t[1], t[2], t[3]);
    EXPECT_TRUE(SamePixels(Drawn(), ExpectedLine(t[0], t[1], t[2], t[3])))
        << "Line(" << t[0] << "," << t[1] << "," << t[2] << "," << t[3] << ")";
  }
}

// Every direction and slope up to 12 pixels, from one centre: the pixels of
// the closed form, so mirrored end points give mirrored sets.
TEST_F(LineTest, EveryShortDirectionFollowsTheWalk) {
  for (int dx = -12; dx <= 12; ++dx) {
    for (int dy = -12; dy <= 12; ++dy) {
      Line(320, 240, 320 + dx, 240 + dy);
      ASSERT_TRUE(SamePixels(Drawn(), ExpectedLine(320, 240, 320 + dx, 240 + dy)))
          << "offset " << dx << "," << dy;
    }
  }
}

// The clip bounds are the screen's Width and Height fields.
TEST_F(LineTest, ClipsAtTheScreenSize) {
  screen.Width = 200;
  screen.Height = 100;
  Line(190, 50, 210, 50);
  EXPECT_TRUE(SamePixels(Drawn(), ExpectedLine(190, 50, 210, 50, 200, 100)));
  Line(150, 90, 150, 110);
  EXPECT_TRUE(SamePixels(Drawn(), ExpectedLine(150, 90, 150, 110, 200, 100)));
  Line(-20, -30, 260, 150);
  EXPECT_TRUE(SamePixels(Drawn(), ExpectedLine(-20, -30, 260, 150, 200, 100)));
}

TEST_F(CircleTest, ListedVertexOffsets) {
  struct {
    int r;
    std::vector<Point> vertices;
  } cases[] = {
      {10,
       {{10, 0},
        {10, 1},
        {10, 2},
        {10, 3},
        {9, 4},
        {9, 5},
        {8, 6},
        {8, 6},
        {7, 7},
        {6, 8},
        {6, 8},
        {5, 9},
        {4, 9},
        {3, 10},
        {2, 10},
        {1, 10},
        {0, 10}}},
      {100,
       {{100, 0},
        {100, 10},
        {98, 20},
        {96, 29},
        {92, 38},
        {88, 47},
        {83, 56},
        {77, 63},
        {71, 71},
        {63, 77},
        {56, 83},
        {47, 88},
        {38, 92},
        {29, 96},
        {20, 98},
        {10, 100},
        {0, 100}}},
  };
  for (const auto& c : cases) {
    Circle(320, 240, c.r);
    PixelSet drawn = Drawn();
    EXPECT_TRUE(SamePixels(drawn, ExpectedCircle(320, 240, c.vertices))) << "r = " << c.r;
    // The vertices themselves, in all four quadrants.
    for (const Point& v : c.vertices) {
      for (int mx : {1, -1}) {
        for (int my : {1, -1}) {
          EXPECT_TRUE(drawn.count({320 + mx * v.x, 240 + my * v.y}))
              << "r = " << c.r << " vertex " << mx * v.x << "," << my * v.y;
        }
      }
    }
  }
}

TEST_F(CircleTest, RadiiFromTheFormula) {
  for (int r : {0, 1, 2, 3, 5, 7, 16, 33, 50, 127, 200, 239}) {
    Circle(320, 240, r);
    PixelSet drawn = Drawn();
    EXPECT_TRUE(SamePixels(drawn, ExpectedCircle(320, 240, FormulaVertices(r)))) << "r = " << r;
    if (r == 0) {
      EXPECT_TRUE(SamePixels(drawn, Pixels({{320, 240}})));
    }

    // A negative radius draws the figure of its absolute value.
    Circle(320, 240, -r);
    EXPECT_TRUE(SamePixels(Drawn(), drawn)) << "r = " << -r;
  }
}

TEST_F(CircleTest, ClipsAtTheScreenEdges) {
  const int cases[][3] = {
      {0, 0, 50},     {639, 479, 100}, {320, 0, 30},    {0, 240, 17},
      {-20, 240, 60}, {660, 100, 45},  {320, 240, 400}, {100, 470, 64},
  };
  for (const auto& c : cases) {
    Circle(c[0], c[1], c[2]);
    PixelSet expected = ExpectedCircle(c[0], c[1], FormulaVertices(c[2]));
    EXPECT_TRUE(SamePixels(Drawn(), expected))
        << "Circle(" << c[0] << "," << c[1] << "," << c[2] << ")";
  }
  // Wholly outside: nothing at all.
  Circle(700, 240, 50);
  EXPECT_TRUE(Drawn().empty());
  Circle(320, -200, 150);
  EXPECT_TRUE(Drawn().empty());
}

}  // namespace
