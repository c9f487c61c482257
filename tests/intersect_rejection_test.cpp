// Sphere's test runs on a segment prepared once per search and compares
// stored singles on their bit patterns. Neither may change a result: here
// it is compared with the exact test written out step by step, bit for
// bit, on segments that graze spheres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "app/builtin_scene.h"
#include "platform/fpu.h"
#include "scene/scene.h"
#include "tests/written_intersect.h"

namespace {

// Runs both tests on one segment and reports any difference.
bool SameResult(Sphere& s, const Vec3& start, const Vec3& target) {
  HitRecord fast{}, exact{};
  fast.Dist2 = exact.Dist2 = 1e7f;
  bool hitFast = s.Intersect(start, target, fast);
  bool hitExact = WrittenIntersect(s, start, target, exact);
  return hitFast == hitExact && std::memcmp(&fast, &exact, sizeof fast) == 0;
}

TEST(IntersectRejection, AgreesWithTheExactTestOnGrazingSegments) {
  std::mt19937 random(20261223);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> scale(0.0f, 1.0f);
  static Scene scene;
  static Sphere s;
  scene.Init();
  s.Init(scene);
  long checked = 0, hits = 0;
  for (int i = 0; i < 300000; ++i) {
    // A sphere of any size, a segment whose line passes the centre at a
    // distance within a hair of the radius.
    float magnitude = std::pow(10.0f, 4.0f * scale(random));  // 1 to 10,000
    s.Center = {unit(random) * magnitude, unit(random) * magnitude, unit(random) * magnitude};
    s.Radius = magnitude * scale(random) + 0.5f;
    Vec3 dir = {unit(random), unit(random), unit(random)};
    Ext len = SquareRoot((Ext)dir.x * dir.x + (Ext)dir.y * dir.y + (Ext)dir.z * dir.z);
    if (len < 1e-3L) continue;
    Vec3 side = {unit(random), unit(random), unit(random)};
    Ext along = ((Ext)side.x * dir.x + (Ext)side.y * dir.y + (Ext)side.z * dir.z) / (len * len);
    Ext px = side.x - along * dir.x, py = side.y - along * dir.y, pz = side.z - along * dir.z;
    Ext plen = SquareRoot(px * px + py * py + pz * pz);
    if (plen < 1e-3L) continue;
    Ext miss = (Ext)s.Radius * (1.0L + (Ext)unit(random) * 1e-3L);
    Ext before = magnitude * (1.0L + 3.0L * scale(random));
    Ext segment = magnitude * (0.01L + 4.0L * scale(random));
    Vec3 start, target;
    const Ext k = 1.0L / len;
    start.x = Single(s.Center.x + px / plen * miss - dir.x * k * before);
    start.y = Single(s.Center.y + py / plen * miss - dir.y * k * before);
    start.z = Single(s.Center.z + pz / plen * miss - dir.z * k * before);
    target.x = Single(start.x + dir.x * k * segment);
    target.y = Single(start.y + dir.y * k * segment);
    target.z = Single(start.z + dir.z * k * segment);
    HitRecord probe{};
    probe.Dist2 = 1e30f;
    hits += WrittenIntersect(s, start, target, probe);
    ASSERT_TRUE(SameResult(s, start, target))
        << "sphere (" << s.Center.x << ", " << s.Center.y << ", " << s.Center.z << ") r "
        << s.Radius << ", segment (" << start.x << ", " << start.y << ", " << start.z << ") to ("
        << target.x << ", " << target.y << ", " << target.z << ")";
    ++checked;
  }
  // Both outcomes are well represented, or the comparison would prove little.
  EXPECT_GT(checked, 250000);
  EXPECT_GT(hits, checked / 5);
  EXPECT_LT(hits, checked * 4 / 5);
}

TEST(IntersectRejection, AgreesOnEveryPrimaryRayOfTheBuiltInScene) {
  static BuiltinScene built;
  built.Build();
  const Vec3& eye = built.World.Eye;
  for (int16_t row = 0; row < 480; ++row) {
    for (int16_t col = 0; col < 640; ++col) {
      Vec3 target = {(float)(col - 320), (float)(row - 240), 0.0f};
      for (Sphere& s : built.Spheres) {
        ASSERT_TRUE(SameResult(s, eye, target)) << col << ", " << row;
      }
    }
  }
}

}  // namespace
