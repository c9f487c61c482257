// The built-in scene: the eye, the background, one light and six spheres.
#ifndef GLINTO_APP_BUILTIN_SCENE_H
#define GLINTO_APP_BUILTIN_SCENE_H

#include "scene/scene.h"

struct BuiltinScene {
  Scene World;
  Light Lamp;
  Sphere Spheres[6];  // spheres 1 to 6, in the order they are built

  // Builds the scene into zero-filled storage: the light, then spheres 1
  // to 6, each set up right after its constructor.
  void Build();
};

#endif
