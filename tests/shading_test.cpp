// Nearest-hit search and shading on small scenes: one white light at
// (0, 0, -800) of brightness 0.5 and a blue sphere of radius 100 at the
// origin, the primary ray running from (0, 0, -800) towards (0, 0, -799).
#include <gtest/gtest.h>

#include "scene/scene.h"

namespace {

class ShadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.Init();
    lamp.Init(scene);
    lamp.Center = {0, 0, -800};
    lamp.Brightness = 0.5f;
    ball.Init(scene);
    ball.Color = {0, 0, 255};
  }

  // The primary ray of the test scenes, searched and shaded.
  Rgb Trace() {
    scene.Depth = 1;
    hit.Dist2 = 1e7f;
    EXPECT_TRUE(scene.FindHit(eye, ahead, nullptr, nullptr, hit));
    scene.Shade(eye, hit);
    return hit.Color;
  }

  Scene scene{};
  Light lamp{};
  Sphere ball{};
  HitRecord hit{};
  Vec3 eye = {0, 0, -800}, ahead = {0, 0, -799};
};

void ExpectColor(const Rgb& c, uint16_t r, uint16_t g, uint16_t b) {
  EXPECT_EQ(c.red, r);
  EXPECT_EQ(c.green, g);
  EXPECT_EQ(c.blue, b);
}

TEST_F(ShadeTest, OneLightHeadOn) {
  scene.Depth = 1;
  hit.Dist2 = 1e7f;
  ASSERT_TRUE(scene.FindHit(eye, ahead, nullptr, nullptr, hit));
  EXPECT_EQ(scene.Depth, 2);
  scene.Shade(eye, hit);
  ExpectColor(hit.Color, 128, 128, 255);
  EXPECT_EQ(hit.Normal.x, 0.0f);
  EXPECT_EQ(hit.Normal.z, -1.0f);
  EXPECT_EQ(scene.Depth, 3);  // the one shadow search
}

TEST_F(ShadeTest, HalfwayChannelsRoundToEven) {
  lamp.Color = {253, 253, 253};
  ExpectColor(Trace(), 126, 126, 254);  // 126.5, 126.5, 254
}

TEST_F(ShadeTest, TransmittedMissAddsTheBackground) {
  ball.Transparency = 0.5f;
  scene.Background = {64, 64, 64};
  ExpectColor(Trace(), 160, 160, 223);
}

TEST_F(ShadeTest, ReflectionThatHitsNothingAddsNothing) {
  ball.Reflection = 1.0f;
  ExpectColor(Trace(), 128, 128, 255);
}

TEST_F(ShadeTest, ReflectionTakesTheColourOfWhatItHits) {
  // A red sphere behind the eye receives the reflected ray; the lamp lights
  // its front: (255 * 0.5 + 127.5, 127.5, 127.5).
  Sphere behind{};
  behind.Init(scene);
  behind.Center = {0, 0, -2000};
  behind.Color = {255, 0, 0};
  ball.Reflection = 1.0f;
  ExpectColor(Trace(), 255, 128, 128);
  ball.Reflection = 0.5f;  // halfway: (255 + 127.5) / 2, (128 + 127.5) / 2, (128 + 255) / 2
  ExpectColor(Trace(), 191, 128, 192);
}

TEST_F(ShadeTest, LightThatAddsNothing) {
  struct Case {
    const char* name;
    Vec3 center;
    float brightness;
  } cases[] = {
      {"behind the surface", {0, 0, 800}, 0.5f},
      {"zero brightness", {0, 0, -800}, 0.0f},
  };
  for (const Case& c : cases) {
    lamp.Center = c.center;
    lamp.Brightness = c.brightness;
    ExpectColor(Trace(), 0, 0, 0);
  }
}

// A ray at y = 50 hits the ball at about (0, 50, -86.6); a sphere of radius
// 20 halfway to the lamp stands on the shadow segment but off the ray.
class OccluderTest : public ShadeTest {
 protected:
  void SetUp() override {
    ShadeTest::SetUp();
    eye = {0, 50, -800};
    ahead = {0, 50, -799};
    blocker.Init(scene);
    blocker.Center = {0, 25, -443};
    blocker.Radius = 20;
  }
  Sphere blocker{};
};

TEST_F(OccluderTest, OpaqueOccluderCastsFullShadow) { ExpectColor(Trace(), 0, 0, 0); }

TEST_F(OccluderTest, RefusedShadowSearchCountsAsUnblocked) {
  blocker.Radius = 0.001f;  // out of the way: the unblocked colour
  Rgb lit = Trace();
  EXPECT_GT(lit.red, 0);
  blocker.Radius = 20;
  hit.Dist2 = 1e7f;
  scene.Depth = 10;
  ASSERT_TRUE(scene.FindHit(eye, ahead, nullptr, nullptr, hit));  // Depth 11
  scene.Shade(eye, hit);                                          // the shadow search is refused
  EXPECT_EQ(scene.Depth, 11);
  ExpectColor(hit.Color, lit.red, lit.green, lit.blue);
}

TEST_F(ShadeTest, TransparentOccluderTintsTheLight) {
  // The hit point is (0, 0, -100) with the normal towards the light
  // (cos = 1); a half-transparent red sphere sits on the shadow segment.
  lamp.Brightness = 1.0f;
  Sphere filter{};
  filter.Init(scene);
  filter.Center = {0, 0, -400};
  filter.Radius = 10;
  filter.Color = {255, 0, 0};
  filter.Transparency = 0.5f;
  scene.Depth = 1;
  hit.Dist2 = 1e7f;
  ASSERT_TRUE(ball.Intersect(eye, ahead, hit));
  Normalize(hit.Normal);
  LightSum sum = {0, 0, 0, 0};
  scene.Illuminate(&lamp, hit, sum);
  EXPECT_EQ(sum.intensity, 0.5f);
  EXPECT_EQ(sum.red, 191.25f);
  EXPECT_EQ(sum.green, 127.5f);
  EXPECT_EQ(sum.blue, 127.5f);
}

TEST_F(ShadeTest, ChannelAbove255IsClamped) {
  // A white sphere under a light of brightness 2: 255 * 2 + 510 in every
  // channel.
  ball.Color = {255, 255, 255};
  lamp.Brightness = 2.0f;
  ExpectColor(Trace(), 255, 255, 255);
}

TEST_F(ShadeTest, NoSecondaryRaysOnceTheBudgetIsSpent) {
  // At Depth 10 in step 7 no transmitted ray runs, so no background term.
  ball.Transparency = 0.5f;
  scene.Background = {64, 64, 64};
  hit.Dist2 = 1e7f;
  scene.Depth = 8;
  ASSERT_TRUE(scene.FindHit(eye, ahead, nullptr, nullptr, hit));  // Depth 9
  scene.Shade(eye, hit);                                          // the shadow search makes it 10
  EXPECT_EQ(scene.Depth, 10);
  ExpectColor(hit.Color, 128, 128, 191);  // (127.5, 127.5, 191.25)
}

TEST(FindHitTest, BudgetOfTenSearches) {
  Scene scene{};
  scene.Init();
  Sphere ball{};
  ball.Init(scene);
  Vec3 start = {0, 0, -800}, target = {0, 0, -799};
  HitRecord hit{};
  hit.Dist2 = 1e7f;

  scene.Depth = 11;
  EXPECT_FALSE(scene.FindHit(start, target, nullptr, nullptr, hit));
  EXPECT_EQ(scene.Depth, 11);
  EXPECT_EQ(hit.Dist2, 1e7f);

  scene.Depth = 10;
  EXPECT_TRUE(scene.FindHit(start, target, nullptr, nullptr, hit));
  EXPECT_EQ(scene.Depth, 11);
}

TEST(FindHitTest, EmptyListStillCounts) {
  Scene scene{};
  scene.Init();
  scene.Depth = 1;
  HitRecord hit{};
  hit.Dist2 = 1e7f;
  Vec3 start = {0, 0, -800}, target = {0, 0, -799};
  EXPECT_FALSE(scene.FindHit(start, target, nullptr, nullptr, hit));
  EXPECT_EQ(scene.Depth, 2);
}

TEST(FindHitTest, NearestWinsAndTiesKeepTheHeadOfTheList) {
  Scene scene{};
  scene.Init();
  Sphere far{}, first{}, twin{};
  far.Init(scene);
  far.Center = {0, 0, 500};
  first.Init(scene);  // built before twin, so behind it in the list
  twin.Init(scene);   // head of the list, same place as first
  Vec3 start = {0, 0, -800}, target = {0, 0, -799};
  HitRecord hit{};
  hit.Dist2 = 1e7f;
  scene.Depth = 1;
  ASSERT_TRUE(scene.FindHit(start, target, nullptr, nullptr, hit));
  EXPECT_EQ(hit.Object, &twin);
  EXPECT_EQ(hit.Dist2, 700.0f * 700.0f);

  hit.Dist2 = 1e7f;
  ASSERT_TRUE(scene.FindHit(start, target, &twin, nullptr, hit));
  EXPECT_EQ(hit.Object, &first);
  hit.Dist2 = 1e7f;
  ASSERT_TRUE(scene.FindHit(start, target, &twin, &first, hit));
  EXPECT_EQ(hit.Object, &far);
}

}  // namespace
