// A segment made from the vector that runs the other way, for the first
// shadow search, which runs from a source to the hit point whose vector to
// the source Illuminate has made already.
#ifndef GLINTO_SCENE_SEGMENT_BACK_H
#define GLINTO_SCENE_SEGMENT_BACK_H

#include <stdint.h>

#include "platform/fpu.h"
#include "scene/float_order.h"
#include "scene/float_store.h"
#include "scene/scene.h"

// The segment from From through Target as Segment::Prepare makes it, from
// Back = From - Target rounded componentwise and Back's squared length
// summed x, y, z at extended precision. Rounding to nearest is symmetric,
// so Target - From rounds to -Back whenever Back is not zero; the squares,
// and so a, are the same. A zero difference (equal coordinates) has a sign
// of its own, -0 only for -0 - +0, and is made from the coordinates. A
// component that is not finite takes Prepare itself.
inline void PrepareBack(Segment& S, const Vec3& From, const Vec3& Target, const Vec3& Back,
                        Ext lengthSquared) {
  const float* b = &Back.x;
  const float* f = &From.x;
  const float* t = &Target.x;
  float* d = &S.D.x;
  for (int16_t i = 0; i < 3; ++i) {
    uint32_t u = BitsAt(b[i]);
    if ((u & 0x7FFFFFFFu) >= 0x7F800000u) {
      S.Prepare(From, Target);
      return;
    }
    if ((u << 1) == 0) {
      StoreSingle(d[i], (Ext)t[i] - f[i]);
      continue;
    }
    u ^= 0x80000000u;
    __builtin_memcpy(&d[i], &u, sizeof u);
  }
  S.Start = &From;
  StoreSingle(S.A, lengthSquared);
  if (IsZero(S.A)) S.A = 0.001f;
  S.StartTerms = nullptr;
  S.ModerateA = FloatBits(S.A) < 0x5F800000u;
}

#endif
