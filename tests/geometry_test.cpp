// Ray segments against a sphere of radius 100 at the origin, the vector
// operations and the mirror reflection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/scene.h"

namespace {

// Compares raw bytes, not values, so a field that went from 0.0f to -0.0f, or a changed object
// pointer, already counts as a difference.
bool Same(const HitRecord& a, const HitRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class SphereTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.Init();
    ball.Init(scene);
    std::memset(&hit, 0, sizeof hit);
    // Dist2 goes in as the squared distance a hit has to beat. 1e7 reaches about 3162 units, well
    // beyond the 700 units (squared 490000) from the usual start to the sphere.
    hit.Dist2 = 1e7f;
  }
  Scene scene{};
  Sphere ball{};
  HitRecord hit;
};

TEST_F(SphereTest, HeadOnHitFillsTheRecord) {
  // From z = -800 the front of the sphere at z = -100 is 700 away. These whole numbers are exact
  // in a float, so plain equality is enough. The normal keeps the radius as its length, 100, and
  // is not scaled to 1.
  Vec3 start = {0, 0, -800}, target = {0, 0, -799};
  ASSERT_TRUE(ball.Intersect(start, target, hit));
  EXPECT_EQ(hit.Object, &ball);
  EXPECT_EQ(hit.Dist2, 700.0f * 700.0f);
  EXPECT_EQ(hit.Ray.x, 0.0f);
  EXPECT_EQ(hit.Ray.y, 0.0f);
  EXPECT_EQ(hit.Ray.z, 700.0f);
  EXPECT_EQ(hit.Point.z, -100.0f);
  EXPECT_EQ(hit.Normal.x, 0.0f);
  EXPECT_EQ(hit.Normal.z, -100.0f);
}

TEST_F(SphereTest, SegmentLengthDoesNotMatter) {
  Vec3 start = {0, 0, -800};
  // The target gives only a direction: both segments end short of the sphere, and the hit lies 700
  // lengths along the first and 7 along the second.
  Vec3 near = {0, 0, -799}, far = {0, 0, -700};
  HitRecord other = hit;
  ASSERT_TRUE(ball.Intersect(start, near, hit));
  ASSERT_TRUE(ball.Intersect(start, far, other));
  EXPECT_TRUE(Same(hit, other));
}

TEST_F(SphereTest, HitMustBeStrictlyNearerThanTheBound) {
  // The bound equals the hit's own squared distance, so a tie is refused and the record keeps what
  // it had.
  hit.Dist2 = 700.0f * 700.0f;
  HitRecord before = hit;
  Vec3 start = {0, 0, -800}, target = {0, 0, -799};
  EXPECT_FALSE(ball.Intersect(start, target, hit));
  EXPECT_TRUE(Same(hit, before));
}

struct MissCase {
  const char* name;
  Vec3 start, target;
};

TEST_F(SphereTest, SegmentsThatMissLeaveTheRecordAlone) {
  // A tangent at x = 100 counts as a miss, and so does a start at the centre, although that line
  // must leave the sphere. Equal start and target give no direction at all.
  const MissCase cases[] = {
      {"start at the centre", {0, 0, 0}, {1, 2, 3}},
      {"grazing", {100, 0, -800}, {100, 0, -799}},
      {"zero length outside", {0, 0, -800}, {0, 0, -800}},
      {"zero length inside", {10, 0, 0}, {10, 0, 0}},
      {"zero length on the surface", {0, 0, -100}, {0, 0, -100}},
      {"sphere behind", {0, 0, -800}, {0, 0, -801}},
      {"off to the side", {0, 150, -800}, {0, 150, -799}},
  };
  for (const MissCase& c : cases) {
    HitRecord before = hit;
    EXPECT_FALSE(ball.Intersect(c.start, c.target, hit)) << c.name;
    EXPECT_TRUE(Same(hit, before)) << c.name;
  }
}

TEST_F(SphereTest, SurfacePointHeadingInwardsHitsAtZero) {
  Vec3 start = {0, 0, -100}, target = {0, 0, -99};
  ASSERT_TRUE(ball.Intersect(start, target, hit));
  EXPECT_EQ(hit.Dist2, 0.0f);
  EXPECT_EQ(hit.Point.z, -100.0f);
}

TEST(LightTest, IsNeverHit) {
  Scene scene{};
  scene.Init();
  Light lamp{};
  lamp.Init(scene);
  lamp.Center = {0, 0, 0};
  HitRecord hit;
  // A non-zero fill makes a stray write of zeros show up in the comparison too.
  std::memset(&hit, 0x5A, sizeof hit);
  HitRecord before = hit;
  Vec3 start = {0, 0, -800}, target = {0, 0, 0};
  Light* asBase = &lamp;
  EXPECT_FALSE(asBase->Intersect(start, target, hit));
  EXPECT_TRUE(Same(hit, before));
}

TEST(VectorTest, NormalizeScalesToUnitLength) {
  Vec3 v = {3, 0, 4};
  Normalize(v);
  EXPECT_EQ(v.x, 0.6f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(v.z, 0.8f);
}

TEST(VectorTest, NormalizeLeavesZeroAlone) {
  Vec3 v = {0, 0, 0};
  Normalize(v);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(v.z, 0.0f);
  // -0.0f equals 0.0f, so only the sign bit tells them apart.
  EXPECT_FALSE(std::signbit(v.x));
}

TEST(VectorTest, NormalizeRoundsLengthOnceBeforeDividing) {
  // The length sqrt(10) is rounded to a single (0x1.94c584p+1) before the
  // components are divided by it: 3 / sqrt(10) unrounded would give x =
  // 0x1.e5b9d2p-1. The bits come from exact rational arithmetic, not from
  // the code's formula; y is the same either way.
  Vec3 v = {3, 1, 0};
  Normalize(v);
  EXPECT_EQ(v.x, 0x1.e5b9dp-1f);
  EXPECT_EQ(v.y, 0x1.43d136p-2f);
  EXPECT_EQ(v.z, 0.0f);
}

TEST(VectorTest, DotSumsAtExtendedPrecision) {
  // 2^24 + 1 - 2^24: single-precision steps would lose the 1.
  Vec3 a = {16777216.0f, 1.0f, -16777216.0f}, b = {1.0f, 1.0f, 1.0f};
  EXPECT_EQ(Dot(a, b), 1.0f);
}

TEST(ReflectTest, StraightBackFromTheFront) {
  HitRecord hit{};
  hit.Ray = {0, 0, 700};
  hit.Point = {0, 0, -100};
  hit.Normal = {0, 0, -1};
  HitRecord before = hit;
  Vec3 target;
  // With the unit normal, ray · normal is -700, so the ray turns into 700 - 1400 = -700 along z;
  // added to the point's -100 this gives -800.
  ReflectTarget(hit, target);
  EXPECT_EQ(target.x, 0.0f);
  EXPECT_EQ(target.y, 0.0f);
  EXPECT_EQ(target.z, -800.0f);
  EXPECT_TRUE(Same(hit, before));
}

TEST(ReflectTest, MirrorsTheTangentialPart) {
  // A 45-degree ray on a floor whose normal points up (-y).
  HitRecord hit{};
  hit.Ray = {10, 10, 0};
  hit.Point = {0, 0, 0};
  hit.Normal = {0, -1, 0};
  Vec3 target;
  // Here ray · normal is -10: x stays 10 and y becomes 10 - 20 = -10.
  ReflectTarget(hit, target);
  EXPECT_EQ(target.x, 10.0f);
  EXPECT_EQ(target.y, -10.0f);
  EXPECT_EQ(target.z, 0.0f);
}

}  // namespace
