// The screen boxes leave a sphere out of a primary ray's search only where
// its test could not have hit. Differentially: the search the renderer
// makes (its candidates formed as the renderer forms them) and the full
// search must give the same result, the same budget and the same hit
// record bit for bit, on every primary ray of the built-in scene at many
// screen sizes and on random scenes whose rays graze the box edges.
#include "scene/screen_boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "app/builtin_scene.h"
#include "platform/fpu.h"

namespace {

struct Tally {
  long rays = 0;
  long tests = 0;    // sphere tests of the full searches
  long skipped = 0;  // of those, the ones the boxes left out
};

int ObjectCount(const Scene& scene) {
  int n = 0;
  for (const Light* o = scene.Objects; o; o = o->Next) ++n;
  return n;
}

// One primary ray searched both ways from the same state.
::testing::AssertionResult SameSearch(Scene& scene, const Vec3& target, ObjectMask candidates,
                                      Tally& tally) {
  HitRecord culled, full;
  std::memset(&culled, 0x5A, sizeof culled);
  culled.Dist2 = 1e7f;
  std::memcpy(&full, &culled, sizeof full);
  scene.Depth = 1;
  bool culledHit = scene.FindHitAmong(scene.Eye, target, nullptr, nullptr, candidates, culled);
  uint16_t culledDepth = scene.Depth;
  scene.Depth = 1;
  bool fullHit = scene.FindHit(scene.Eye, target, nullptr, nullptr, full);
  int objects = ObjectCount(scene);
  ++tally.rays;
  tally.tests += objects;
  for (int i = 0; i < objects && i < ScreenBoxes::MaxBoxed; ++i) {
    if ((candidates & (1u << i)) == 0) ++tally.skipped;
  }
  if (culledHit == fullHit && culledDepth == scene.Depth &&
      std::memcmp(&culled, &full, sizeof full) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the culled search differs from the full search: eye (" << scene.Eye.x << ", "
         << scene.Eye.y << ", " << scene.Eye.z << "), target (" << target.x << ", " << target.y
         << "), hit " << culledHit << " against " << fullHit << ", candidates " << candidates;
}

// Every primary ray of a width x height screen, in the renderer's order of
// columns, with the candidates formed as the renderer forms them.
void CheckEveryPixel(Scene& scene, int16_t width, int16_t height, Tally& tally) {
  ScreenBoxes boxes;
  boxes.Build(scene, width, height);
  const int16_t cx = (int16_t)(width / 2), cy = (int16_t)(height / 2);
  for (int16_t row = 0; row < height; ++row) {
    ObjectMask rowCandidates = boxes.RowCandidates(row);
    ObjectMask candidates = 0;
    int16_t change = 0;
    Vec3 target = {(float)-cx, (float)(row - cy), 0.0f};
    for (int16_t column = 0; column < width; ++column) {
      if (column == change) change = boxes.Candidates(rowCandidates, column, candidates);
      ObjectMask direct;
      boxes.Candidates(rowCandidates, column, direct);
      ASSERT_EQ(direct, candidates) << "column " << column << ", row " << row;
      ASSERT_TRUE(SameSearch(scene, target, candidates, tally))
          << " on " << width << " x " << height << " at column " << column << ", row " << row;
      target.x = target.x + 1.0f;
    }
  }
}

TEST(ScreenBoxes, EveryPrimaryRayOfTheBuiltInSceneAtManySizes) {
  static BuiltinScene built;
  built.Build();
  const int16_t sizes[][2] = {{640, 480}, {320, 200}, {800, 600}, {1024, 768},
                              {641, 481}, {1, 1},     {32767, 4}, {4, 32767}};
  for (const auto& size : sizes) {
    Tally tally;
    CheckEveryPixel(built.World, size[0], size[1], tally);
    if (HasFatalFailure()) return;
    if (size[0] == 640 && size[1] == 480) {
      // The boxes do their work: most tests of the picture are left out.
      EXPECT_GT(tally.skipped, tally.tests * 3 / 4);
    }
  }
}

// Spheres built through the scene's own operations, at random.
struct RandomScene {
  static const int MaxSpheres = 20;
  Scene scene;
  Sphere spheres[MaxSpheres];
  int count = 0;

  Sphere& Add(const Vec3& center, float radius) {
    Sphere& s = spheres[count++];
    s.Init(scene);
    s.Center = center;
    s.Radius = radius;
    return s;
  }
};

float Pick(std::mt19937& random, float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(random);
}

// A magnitude spread over decades: 10^lo to 10^hi.
float Decades(std::mt19937& random, float lo, float hi) {
  return std::pow(10.0f, Pick(random, lo, hi));
}

Vec3 RandomEye(std::mt19937& random) {
  switch (random() % 16) {
    case 0:
      return {0.0f, 0.0f, -800.0f};
    case 1:  // near the image plane, on it, or behind it
      return {Pick(random, -10, 10), Pick(random, -10, 10), Pick(random, -0.2f, 0.2f)};
    case 2:  // far out
      return {Pick(random, -3e6f, 3e6f), Pick(random, -3e6f, 3e6f), -Decades(random, 5, 7)};
    case 3:
      return {NAN, 0.0f, -800.0f};
    default:
      return {Pick(random, -500, 500), Pick(random, -500, 500), -Decades(random, 0, 4)};
  }
}

Vec3 RandomCenter(std::mt19937& random, const Vec3& eye) {
  float spread = Decades(random, 0, 4);
  switch (random() % 12) {
    case 0:  // around the eye, behind it included
      return {eye.x + Pick(random, -spread, spread), eye.y + Pick(random, -spread, spread),
              eye.z + Pick(random, -spread, spread)};
    case 1:  // beyond the ranges the boxes take
      return {Pick(random, -1e7f, 1e7f), Pick(random, -1e7f, 1e7f), Pick(random, -1e7f, 1e7f)};
    default:
      return {Pick(random, -spread, spread), Pick(random, -spread, spread),
              eye.z + Decades(random, 0, 4)};
  }
}

float RandomRadius(std::mt19937& random) {
  switch (random() % 10) {
    case 0:
      return 0.0f;
    case 1:
      return -Decades(random, -2, 3);
    default:
      return Decades(random, -2, 3.5f);
  }
}

// A sphere whose edge, seen from the eye, lies on the ray through pixel
// (column, row) in the (x, z) plane (or, with `rows`, the (y, z) plane):
// the ray passes it at a distance within 2^-20 of its radius, right at a
// side of its box.
void AddGrazing(std::mt19937& random, RandomScene& world, int16_t width, int16_t height,
                int16_t column, int16_t row, bool rows) {
  const Vec3& E = world.scene.Eye;
  Vec3 T = {(float)(column - width / 2), (float)(row - height / 2), 0.0f};
  Ext dx = Single((Ext)T.x - E.x), dy = Single((Ext)T.y - E.y), dz = Single((Ext)T.z - E.z);
  Ext len = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Across the ray, in the plane of x and z (or y and z).
  Ext nx = rows ? 0 : dz, ny = rows ? dz : 0, nz = rows ? -dy : -dx;
  Ext nlen = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (random() % 2) nlen = -nlen;
  Ext along = Pick(random, 0.3f, 3.0f);  // in lengths of D
  Ext radius = len * along * Pick(random, 0.06f, 0.5f);
  Ext pass = radius * (1.0L + Pick(random, -1.0f, 1.0f) * 0x1p-20L);
  Vec3 C = {Single(E.x + dx * along + nx / nlen * pass),
            Single(E.y + dy * along + ny / nlen * pass),
            Single(E.z + dz * along + nz / nlen * pass)};
  world.Add(C, Single(radius));
}

TEST(ScreenBoxes, RandomScenesRaysAtTheBoxEdges) {
  std::mt19937 random(1512);
  static RandomScene world;
  Tally tally;
  long grazing = 0, grazingHits = 0;
  for (int n = 0; n < 20000; ++n) {
    world.scene.Init();
    world.count = 0;
    world.scene.Eye = RandomEye(random);
    int16_t width = (int16_t)(random() % 3 == 0 ? 1 + random() % 32767 : 1 + random() % 1100);
    int16_t height = (int16_t)(random() % 3 == 0 ? 1 + random() % 32767 : 1 + random() % 900);
    int spheres = 1 + (int)(random() % (RandomScene::MaxSpheres - 4));
    for (int i = 0; i < spheres; ++i) {
      world.Add(RandomCenter(random, world.scene.Eye), RandomRadius(random));
    }
    int grazed[3][2];
    for (int g = 0; g < 3; ++g) {
      int16_t column = (int16_t)(random() % width), row = (int16_t)(random() % height);
      AddGrazing(random, world, width, height, column, row, g == 1);
      grazed[g][0] = column;
      grazed[g][1] = row;
    }
    ScreenBoxes boxes;
    boxes.Build(world.scene, width, height);
    // Rays at random pixels, and at both sides of every box edge.
    auto check = [&](int column, int row) {
      if (column < 0 || column >= width || row < 0 || row >= height) {
        return ::testing::AssertionSuccess();
      }
      ObjectMask candidates;
      boxes.Candidates(boxes.RowCandidates((int16_t)row), (int16_t)column, candidates);
      Vec3 target = {(float)(column - width / 2), (float)(row - height / 2), 0.0f};
      return SameSearch(world.scene, target, candidates, tally);
    };
    for (int k = 0; k < 40; ++k) {
      int column = (int)(random() % width), row = (int)(random() % height);
      ASSERT_TRUE(check(column, row)) << "scene " << n << ", pixel " << column << ", " << row;
    }
    for (int i = 0; i < boxes.Count; ++i) {
      if (boxes.Left[i] > boxes.Right[i] || boxes.Top[i] > boxes.Bottom[i]) continue;
      int mid = (boxes.Top[i] + boxes.Bottom[i]) / 2;
      int centre = (boxes.Left[i] + boxes.Right[i]) / 2;
      for (int d = -2; d <= 1; ++d) {
        ASSERT_TRUE(check(boxes.Left[i] + d, mid)) << "scene " << n << ", box " << i;
        ASSERT_TRUE(check(boxes.Right[i] - d, mid)) << "scene " << n << ", box " << i;
        ASSERT_TRUE(check(centre, boxes.Top[i] + d)) << "scene " << n << ", box " << i;
        ASSERT_TRUE(check(centre, boxes.Bottom[i] - d)) << "scene " << n << ", box " << i;
      }
    }
    // The grazing rays themselves, each also against its sphere alone.
    for (int g = 0; g < 3; ++g) {
      ASSERT_TRUE(check(grazed[g][0], grazed[g][1])) << "scene " << n << ", grazing ray " << g;
      Sphere& s = world.spheres[world.count - 3 + g];
      Vec3 target = {(float)(grazed[g][0] - width / 2), (float)(grazed[g][1] - height / 2), 0.0f};
      HitRecord hit;
      hit.Dist2 = 3e38f;
      ++grazing;
      grazingHits += s.Intersect(world.scene.Eye, target, hit);
    }
  }
  EXPECT_GT(tally.rays, 2000000);
  EXPECT_GT(tally.skipped, tally.tests / 4);
  // The grazing rays sit on both sides of their spheres' edges.
  EXPECT_GT(grazingHits, grazing / 5);
  EXPECT_LT(grazingHits, grazing * 4 / 5);
}

}  // namespace
