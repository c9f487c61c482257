// The plan view of the built-in scene and its two diagram rays, compared
// pixel for pixel with the same figure drawn from its coordinates by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/builtin_scene.h"
#include "platform/fpu.h"
#include "screen_fixture.h"

namespace {

BuiltinScene built;  // static storage, zero-filled like the program's

struct Colour {
  int16_t r, g, b;
};
const Colour Blue = {0, 0, 255}, Green = {0, 255, 0}, White = {255, 255, 255}, Cyan = {0, 255, 255};

struct Point {
  int x, y;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

class PlanTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    built.Build();
    Open();
  }

  std::vector<uint8_t> Frame() {
    const uint8_t* fb = Machine().FrameBuffer().data();
    return std::vector<uint8_t>(fb, fb + 15 * 65536);
  }
  void Line(Point a, Point b, Colour c) {
    screen.Line((int16_t)a.x, (int16_t)a.y, (int16_t)b.x, (int16_t)b.y, c.r, c.g, c.b);
  }
  void Marker(Point at, int radius, Colour c) {
    Line({at.x - 5, at.y}, {at.x + 5, at.y}, c);
    Line({at.x, at.y - 5}, {at.x, at.y + 5}, c);
    screen.Circle((int16_t)at.x, (int16_t)at.y, (int16_t)radius, c.r, c.g, c.b);
  }
  // The plan drawn from its figures: axes, field of view towards the eye at
  // (320, 1040), then the light's marker and spheres 6 down to 1.
  void DrawPlanByHand() {
    screen.Clear();
    Line({0, 240}, {639, 240}, Blue);
    Line({320, 0}, {320, 479}, Blue);
    Line({0, 240}, {320, 1040}, Green);
    Line({639, 240}, {320, 1040}, Green);
    Marker({220, 340}, 5, White);
    Marker({320, 240}, 200, White);
    Marker({220, 40}, 100, Green);
    Marker({120, 240}, 100, {255, 0, 0});
    Marker({420, 40}, 100, {255, 255, 0});
    Marker({520, 240}, 100, Blue);
    Marker({320, 240}, 90, White);
  }
  // Where the first differing pixel is, for a readable failure.
  static std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) {
        return "first difference at pixel (" + std::to_string(i % 1920 / 3) + ", " +
               std::to_string(i / 1920) + ")";
      }
    }
    return "no difference";
  }
};

Point Plan(Ext x, Ext z) { return {320 + (int)RoundEven(x), 240 - (int)RoundEven(z)}; }

TEST_F(PlanTest, AxesFieldOfViewAndMarkersInDrawingOrder) {
  built.World.DrawPlan(screen);
  std::vector<uint8_t> drawn = Frame();
  DrawPlanByHand();
  std::vector<uint8_t> expected = Frame();
  EXPECT_TRUE(drawn == expected) << FirstDifference(drawn, expected);

  // A few pixels by colour, as a reader of the figure sees them.
  EXPECT_EQ(PixelBytes(10, 240), std::string("\xFF\0\0", 3));       // image plane, blue
  EXPECT_EQ(PixelBytes(320, 10), std::string("\xFF\0\0", 3));       // centre column, blue
  EXPECT_EQ(PixelBytes(0, 240), std::string("\0\xFF\0", 3));        // field of view over the axis
  EXPECT_EQ(PixelBytes(320, 240), std::string("\xFF\xFF\xFF", 3));  // sphere 1's cross on top
  EXPECT_EQ(PixelBytes(20, 240), std::string("\0\0\xFF", 3));       // sphere 4's circle, red
  EXPECT_EQ(PixelBytes(0, 0), std::string("\0\0\0", 3));
}

TEST_F(PlanTest, DiagramRaysFollowTheTracedPaths) {
  Scene& scene = built.World;
  scene.DrawPlan(screen);
  scene.DiagramRay(screen, -50);
  scene.DiagramRay(screen, 110);
  std::vector<uint8_t> drawn = Frame();

  const Point eye = {320, 1040};
  DrawPlanByHand();

  // x = -50 hits sphere 1 in front of the image plane; its normal points to
  // the lower left, and the mirrored ray leaves the screen without a hit.
  HitRecord first{};
  first.Dist2 = 1e7f;
  scene.Depth = 1;
  Vec3 towards = {-50, 0, 0};
  ASSERT_TRUE(scene.FindHit(scene.Eye, towards, nullptr, nullptr, first));
  ASSERT_EQ(first.Object, &built.Spheres[0]);
  const Point p1 = Plan(first.Point.x, first.Point.z);
  EXPECT_EQ(p1, (Point{275, 318}));
  const Point n1 = Plan((Ext)first.Point.x + first.Normal.x, (Ext)first.Point.z + first.Normal.z);
  EXPECT_EQ(n1, (Point{230, 396}));
  scene.Shade(scene.Eye, first);
  Vec3 mirror;
  ReflectTarget(first, mirror);
  HitRecord second{};
  second.Dist2 = 1e7f;
  EXPECT_FALSE(scene.FindHit(first.Point, mirror, first.Object, nullptr, second));
  Line(eye, {270, 240}, White);
  Line(p1, n1, Cyan);
  Line(eye, p1, {(int16_t)first.Color.red, (int16_t)first.Color.green, (int16_t)first.Color.blue});
  Line(p1, Plan(mirror.x, mirror.z), Cyan);

  // x = 110 hits sphere 2, which reflects nothing: the diagram ends with the
  // line in the shaded colour.
  HitRecord other{};
  other.Dist2 = 1e7f;
  scene.Depth = 1;
  towards = {110, 0, 0};
  ASSERT_TRUE(scene.FindHit(scene.Eye, towards, nullptr, nullptr, other));
  ASSERT_EQ(other.Object, &built.Spheres[1]);
  const Point p2 = Plan(other.Point.x, other.Point.z);
  Line(eye, {430, 240}, White);
  Line(p2, Plan((Ext)other.Point.x + other.Normal.x, (Ext)other.Point.z + other.Normal.z), Cyan);
  scene.Shade(scene.Eye, other);
  Line(eye, p2, {(int16_t)other.Color.red, (int16_t)other.Color.green, (int16_t)other.Color.blue});

  std::vector<uint8_t> expected = Frame();
  EXPECT_TRUE(drawn == expected) << FirstDifference(drawn, expected);
  // Between the image plane and the hit the first ray is the white line
  // alone: one white pixel on each row there, nothing else lit near it.
  for (int y = 241; y <= 300; ++y) {
    int white = 0;
    for (int x = 260; x <= 290; ++x) {
      std::string bytes = PixelBytes(x, y);
      if (bytes == "\xFF\xFF\xFF") {
        ++white;
      } else {
        EXPECT_EQ(bytes, std::string(3, '\0')) << x << ", " << y;
      }
    }
    EXPECT_EQ(white, 1) << "row " << y;
  }
}

TEST_F(PlanTest, EmptySceneShowsAxesAndFieldOfViewOnly) {
  static Scene empty;
  empty.Init();
  empty.DrawPlan(screen);
  empty.DiagramRay(screen, -50);
  std::vector<uint8_t> drawn = Frame();
  screen.Clear();
  Line({0, 240}, {639, 240}, Blue);
  Line({320, 0}, {320, 479}, Blue);
  Line({0, 240}, {320, 1040}, Green);
  Line({639, 240}, {320, 1040}, Green);
  Line({320, 1040}, {270, 240}, White);
  std::vector<uint8_t> expected = Frame();
  EXPECT_TRUE(drawn == expected) << FirstDifference(drawn, expected);
}

}  // namespace
