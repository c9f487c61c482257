#include "app/builtin_scene.h"

namespace {

// How a sphere differs from the constructor's defaults.
struct SphereValues {
  Vec3 Center;
  float Radius;
  Rgb Color;
  float Brightness;
  float Transparency;
  float Reflection;
};

const SphereValues SphereTable[6] = {
    {{0, 0, 0}, 90, {255, 255, 255}, 0, 0.4f, 0.1f},      // white, in the middle
    {{200, 0, 0}, 100, {0, 0, 255}, 0, 0, 0},             // blue, to the right
    {{100, -150, 200}, 100, {255, 255, 0}, 0, 0, 0.95f},  // yellow, behind, higher
    {{-200, 0, 0}, 100, {255, 0, 0}, 0, 0, 0.3f},         // red, to the left
    {{-100, -150, 200}, 100, {0, 255, 0}, 0, 0, 0},       // green, behind, higher
    {{0, 300, 0}, 200, {255, 255, 255}, 0.5f, 0, 1},      // large, self-lit, below
};

}  // namespace

void BuiltinScene::Build() {
  World.Init();
  Lamp.Init(World);
  Lamp.Brightness = 0.5f;
  for (int i = 0; i < 6; ++i) {
    Sphere& s = Spheres[i];
    const SphereValues& v = SphereTable[i];
    s.Init(World);
    s.Center = v.Center;
    s.Radius = v.Radius;
    s.Color = v.Color;
    s.Brightness = v.Brightness;
    s.Transparency = v.Transparency;
    s.Reflection = v.Reflection;
  }
}
