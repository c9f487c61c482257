// Object construction, list linking and the built-in scene.
#include "scene/scene.h"

#include <gtest/gtest.h>

#include "app/builtin_scene.h"

namespace {

// Builds scenes through Init and Build, then checks field values, list links and two rays cast
// with FindHit. Init on a light or sphere puts it at the head of the matching list in the given
// scene, so the scene itself must be initialised first. Walking a list therefore meets the objects
// in reverse order of construction.
TEST(ConstructorTest, DefaultsAndHeadOfListLinking) {
  Scene scene{};
  scene.Init();
  EXPECT_EQ(scene.Eye.z, -800.0f);
  EXPECT_EQ(scene.Background.red, 64);
  EXPECT_EQ(scene.Lights, nullptr);
  EXPECT_EQ(scene.Objects, nullptr);

  Light a{}, b{};
  Sphere s{};
  a.Init(scene);
  EXPECT_EQ(scene.Lights, &a);
  EXPECT_EQ(a.Next, nullptr);
  s.Init(scene);
  EXPECT_EQ(scene.Lights, &a);  // a sphere goes to the object list only
  EXPECT_EQ(scene.Objects, &s);
  // The second light is added after the sphere, to show that it links to the first light and
  // leaves the object list alone.
  b.Init(scene);
  EXPECT_EQ(scene.Lights, &b);
  EXPECT_EQ(b.Next, &a);
  EXPECT_EQ(scene.Objects, &s);

  EXPECT_EQ(a.Center.x, -100.0f);
  EXPECT_EQ(a.Radius, 5.0f);
  EXPECT_EQ(a.Brightness, 1.0f);
  EXPECT_EQ(a.Transparency, 0.0f);
  EXPECT_EQ(s.Center.x, 0.0f);
  EXPECT_EQ(s.Radius, 100.0f);
  EXPECT_EQ(s.Color.blue, 255);
  EXPECT_EQ(s.Brightness, 0.0f);
  EXPECT_EQ(scene.Depth, 0);
}

struct Expected {
  float x, y, z, radius;
  uint16_t red, green, blue;
  float brightness, transparency, reflection;
};

TEST(BuiltinSceneTest, ListsHoldEveryValueInWalkOrder) {
  static BuiltinScene built;  // static, as in the program: zero-filled
  built.Build();
  const Scene& scene = built.World;
  EXPECT_EQ(scene.Eye.x, 0.0f);
  EXPECT_EQ(scene.Eye.z, -800.0f);
  EXPECT_EQ(scene.Depth, 0);

  ASSERT_NE(scene.Lights, nullptr);
  const Light& lamp = *scene.Lights;
  EXPECT_EQ(lamp.Next, nullptr);
  EXPECT_EQ(lamp.Center.x, -100.0f);
  EXPECT_EQ(lamp.Center.z, -100.0f);
  // Build replaces the constructor's brightness of 1, while the radius of 5 checked next equals
  // the default.
  EXPECT_EQ(lamp.Brightness, 0.5f);
  EXPECT_EQ(lamp.Radius, 5.0f);

  // From the head: spheres 6, 5, 4, 3, 2, 1.
  const Expected walk[] = {
      {0, 300, 0, 200, 255, 255, 255, 0.5f, 0, 1}, {-100, -150, 200, 100, 0, 255, 0, 0, 0, 0},
      {-200, 0, 0, 100, 255, 0, 0, 0, 0, 0.3f},    {100, -150, 200, 100, 255, 255, 0, 0, 0, 0.95f},
      {200, 0, 0, 100, 0, 0, 255, 0, 0, 0},        {0, 0, 0, 90, 255, 255, 255, 0, 0.4f, 0.1f},
  };
  // Sphere 6 heads this list although its brightness is 0.5: a glowing sphere is still an object,
  // and the lamp remains the only light. The null check after the loop proves that no seventh
  // object follows.
  const Light* o = scene.Objects;
  for (const Expected& e : walk) {
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Center.x, e.x);
    EXPECT_EQ(o->Center.y, e.y);
    EXPECT_EQ(o->Center.z, e.z);
    EXPECT_EQ(o->Radius, e.radius);
    EXPECT_EQ(o->Color.red, e.red);
    EXPECT_EQ(o->Color.green, e.green);
    EXPECT_EQ(o->Color.blue, e.blue);
    EXPECT_EQ(o->Brightness, e.brightness);
    EXPECT_EQ(o->Transparency, e.transparency);
    EXPECT_EQ(o->Reflection, e.reflection);
    o = o->Next;
  }
  EXPECT_EQ(o, nullptr);
}

TEST(BuiltinSceneTest, CentrePixelHitsSphereOne) {
  static BuiltinScene built;
  built.Build();
  Scene& scene = built.World;
  Vec3 target = {0, 0, 0};
  HitRecord hit{};
  hit.Dist2 = 1e7f;
  scene.Depth = 1;
  ASSERT_TRUE(scene.FindHit(scene.Eye, target, nullptr, nullptr, hit));
  EXPECT_EQ(hit.Object, &built.Spheres[0]);
  EXPECT_EQ(hit.Point.x, 0.0f);
  EXPECT_EQ(hit.Point.y, 0.0f);
  EXPECT_EQ(hit.Point.z, -90.0f);
  // The ray runs along the z axis from -800 and meets the sphere of radius 90 at -90, so it
  // travels 710 and the square is 504100. A float holds that exactly, which allows the plain
  // equality. The starting Dist2 of 1e7 lies well above it.
  EXPECT_EQ(hit.Dist2, 710.0f * 710.0f);
}

TEST(BuiltinSceneTest, CornerPixelMissesEverySphere) {
  static BuiltinScene built;
  built.Build();
  Scene& scene = built.World;
  // This is pixel (0, 0) of a 640 x 480 screen centred on the origin. The ray passes about 358
  // from the origin, far outside sphere 1 with its radius of 90.
  Vec3 target = {-320, -240, 0};
  HitRecord hit{};
  hit.Dist2 = 1e7f;
  scene.Depth = 1;
  EXPECT_FALSE(scene.FindHit(scene.Eye, target, nullptr, nullptr, hit));
}

}  // namespace
