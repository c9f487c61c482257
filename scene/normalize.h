// Normalize's arithmetic for a vector whose squared length is at hand,
// summed x, y, z at extended precision as ProductSum sums it: the length is
// rounded once, and each component divided by it. A zero length leaves the
// vector as it is. Gives the rounded length.
#ifndef GLINTO_SCENE_NORMALIZE_H
#define GLINTO_SCENE_NORMALIZE_H

#include "platform/fpu.h"
#include "scene/float_order.h"
#include "scene/float_store.h"
#include "scene/vec.h"

inline float NormalizeSquared(Vec3& V, Ext lengthSquared) {
  float len;
  StoreSingle(len, SquareRoot(lengthSquared));
  if (IsZero(len)) return len;
  StoreSingle(V.x, (Ext)V.x / len);
  StoreSingle(V.y, (Ext)V.y / len);
  StoreSingle(V.z, (Ext)V.z / len);
  return len;
}

#endif
