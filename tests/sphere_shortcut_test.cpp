// Sphere's test halves b and rejects b > 0 before it makes c, under guards
// on the magnitudes. The cases here are the ones the guards exist for: a
// radius that is NaN, a squared length that overflows, values at the edge
// of the normal range. Each is compared with the test as written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "platform/fpu.h"
#include "scene/scene.h"
#include "tests/written_intersect.h"

namespace {

// Which NaN an operation gives depends on its operand order, which the
// compiler picks: any NaN is taken as the same.
void OneNaN(float& f) {
  if (std::isnan(f)) f = NAN;
}
void OneNaN(HitRecord& h) {
  for (float* f : {&h.Dist2, &h.Ray.x, &h.Ray.y, &h.Ray.z, &h.Point.x, &h.Point.y, &h.Point.z,
                   &h.Normal.x, &h.Normal.y, &h.Normal.z}) {
    OneNaN(*f);
  }
}

struct Case {
  const char* what;
  Vec3 center;
  float radius;
  Vec3 start, target;
};

// True when the written test hits.
bool ExpectSame(Sphere& s, const Case& c) {
  s.Center = c.center;
  s.Radius = c.radius;
  HitRecord fast{}, written{};
  fast.Dist2 = written.Dist2 = 1e7f;
  bool hitFast = s.Intersect(c.start, c.target, fast);
  bool hitWritten = WrittenIntersect(s, c.start, c.target, written);
  EXPECT_EQ(hitWritten, hitFast) << c.what;
  OneNaN(fast);
  OneNaN(written);
  EXPECT_EQ(0, std::memcmp(&fast, &written, sizeof fast)) << c.what;
  return hitWritten;
}

TEST(SphereShortcut, GuardedCasesGiveTheWrittenResult) {
  static Scene scene;
  static Sphere s;
  scene.Init();
  s.Init(scene);
  const float nan = NAN, inf = INFINITY;
  const Case cases[] = {
      // b > 0, and a NaN radius makes the written test report a hit.
      {"NaN radius, moving away", {0, 0, 0}, nan, {10, 0, 0}, {20, 0, 0}},
      {"NaN radius, moving towards", {0, 0, 0}, nan, {10, 0, 0}, {0, 0, 0}},
      {"infinite radius, moving away", {0, 0, 0}, inf, {10, 0, 0}, {20, 0, 0}},
      // |D|^2 overflows to infinity: from inside, the written t is NaN.
      {"squared length infinite, from inside", {0, 0, 0}, 100, {1, 0, 0}, {3e19f, 0, 0}},
      {"squared length infinite, from outside", {0, 0, 0}, 100, {-200, 0, 0}, {-3e19f, 0, 0}},
      {"squared length just below 2^64", {0, 0, 0}, 100, {1, 0, 0}, {4e9f, 0, 0}},
      // b at the edge of the normal range, and beyond it.
      {"b near the smallest normal",
       {-1, 3 * 0x1p-26f, 0},
       1,
       {0, 0, 0},
       {0x1p-126f, 0x1p-126f, 0}},
      {"b tiny, start on the sphere", {1, 0, 0}, 1, {0, 0, 0}, {0x1p-100f, 0, 0}},
      {"b huge", {0, 0, 0}, 1e30f, {1e37f, 0, 0}, {3e38f, 0, 0}},
      {"b overflows", {-3e38f, 0, 0}, 1, {3e38f, 0, 0}, {3.4e38f, 0, 0}},
      {"b is zero", {0, 5, 0}, 10, {0, 0, 0}, {1, 0, 0}},
      {"b is minus zero", {0, 0, 0}, 10, {-0.0f, 0, 0}, {0, 0, 0}},
      {"NaN start", {0, 0, 0}, 10, {nan, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) ExpectSame(s, c);
}

// Magnitudes over the whole single range, signs and zeros at random.
TEST(SphereShortcut, ExtremeMagnitudesGiveTheWrittenResult) {
  std::mt19937 random(27010301);
  static Scene scene;
  static Sphere s;
  scene.Init();
  s.Init(scene);
  auto value = [&random]() -> float {
    switch (random() % 8) {
      case 0:
        return 0.0f;
      case 1:
        return random() % 2 ? INFINITY : NAN;
      default: {
        float m = std::ldexp(1.0f + (random() % 1024) / 1024.0f, (int)(random() % 280) - 150);
        return random() % 2 ? -m : m;
      }
    }
  };
  long hits = 0;
  for (int i = 0; i < 200000; ++i) {
    Case c = {"random",
              {value(), value(), value()},
              value(),
              {value(), value(), value()},
              {value(), value(), value()}};
    if (ExpectSame(s, c)) ++hits;
    if (HasFailure()) {
      ADD_FAILURE() << "case " << i;
      return;
    }
  }
  EXPECT_GT(hits, 100);
}

}  // namespace
