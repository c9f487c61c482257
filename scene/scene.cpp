// Scene set-up and the constructors of the scene objects, which link each
// new object at the head of its list.
#include "scene/scene.h"

void Scene::Init() {
  Eye = {0.0f, 0.0f, -800.0f};
  Background = {64, 64, 64};
  Lights = nullptr;
  Objects = nullptr;
  Shadows = nullptr;
}

void Light::Init(Scene& scene) {
  Next = scene.Lights;
  scene.Lights = this;
  Center = {-100.0f, -100.0f, -100.0f};
  Radius = 5.0f;
  Color = {255, 255, 255};
  Brightness = 1.0f;
  Reflection = 0.0f;
  IsSphere = false;
  // Transparency is not set: a light's transparency is never read.
}

void Sphere::Init(Scene& scene) {
  Next = scene.Objects;
  scene.Objects = this;
  Center = {0.0f, 0.0f, 0.0f};
  Radius = 100.0f;
  Color = {255, 255, 255};
  Brightness = 0.0f;
  Transparency = 0.0f;
  Reflection = 0.0f;
  IsSphere = true;
}
