// Screen boxes for the primary rays: for each of the first sixteen objects
// of the Objects list, the columns and rows of the pixels whose primary ray
// could hit it. The ray of a pixel outside an object's box provably misses
// it (its test would give a discriminant <= 0), so the renderer's search
// leaves that object out and finds exactly what the full search finds.
#ifndef GLINTO_SCENE_SCREEN_BOXES_H
#define GLINTO_SCENE_SCREEN_BOXES_H

#include <stdint.h>

#include "scene/scene.h"

struct ScreenBoxes {
  static const int16_t MaxBoxed = 16;

  int16_t Count;  // the objects boxed: the first Count of the list
  // Inclusive pixel bounds; Left > Right or Top > Bottom is an empty box.
  int16_t Left[MaxBoxed], Right[MaxBoxed], Top[MaxBoxed], Bottom[MaxBoxed];

  // The boxes of the rays from scene.Eye through (c - width div 2,
  // r - height div 2, 0), the renderer's primary rays. An object whose box
  // cannot be bounded (too near the eye or the eye's plane, magnitudes
  // beyond 2^20) gets the whole screen.
  void Build(const Scene& scene, int16_t width, int16_t height);

  // The least squared distance from the eye (never below 2^-8) of a hit on
  // a primary ray whose transmitted search, from the eye through the hit
  // point, may leave out the objects outside the pixel's boxes; infinity
  // when the eye is beyond the boxes' ranges.
  float TransmittedFloor(const Vec3& eye) const;

  // The objects whose boxes hold row `row`; objects past the boxed ones are
  // always in.
  ObjectMask RowCandidates(int16_t row) const;

  // Of rowCandidates, the objects whose boxes hold column `column`, into
  // `candidates`. Returns the next column at which that set changes (32767
  // when it does not change again in the row).
  int16_t Candidates(ObjectMask rowCandidates, int16_t column, ObjectMask& candidates) const;
};

#endif
