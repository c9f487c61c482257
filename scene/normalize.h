// Normalize in line, for the shading's own calls. The same arithmetic as
// Normalize: the length rounded once, each component divided by it.
#ifndef GLINTO_SCENE_NORMALIZE_H
#define GLINTO_SCENE_NORMALIZE_H

#include "platform/fpu.h"
#include "scene/float_order.h"
#include "scene/float_store.h"
#include "scene/vec.h"

// Gives the rounded length it divided by.
inline float NormalizeInLine(Vec3& V) {
  float len;
  StoreSingle(len, SquareRoot((Ext)V.x * V.x + (Ext)V.y * V.y + (Ext)V.z * V.z));
  if (IsZeroAt(len)) return len;
  StoreSingle(V.x, (Ext)V.x / len);
  StoreSingle(V.y, (Ext)V.y / len);
  StoreSingle(V.z, (Ext)V.z / len);
  return len;
}

#endif
