// The sphere test of a search, inline in the search's loop. It records
// the object, the squared distance and the ray of a nearer hit; the point
// and the normal are made by CompleteHit once the search has its nearest
// hit (the same values, made once instead of at every nearer hit).
#ifndef GLINTO_SCENE_SPHERE_TEST_H
#define GLINTO_SCENE_SPHERE_TEST_H

#include <stdint.h>

#include "platform/fpu.h"
#include "scene/float_order.h"
#include "scene/float_store.h"
#include "scene/scene.h"

// From a rounded b and disc > 0 on: t, the bound and the record.
__attribute__((noinline)) bool RecordHit(const Light& s, const Segment& S, const float& b,
                                         const float& disc, HitRecord& Hit);
// The test as written, where the shortcuts below do not hold.
__attribute__((noinline)) bool WrittenTest(const Light& s, const Segment& S, HitRecord& Hit);
// Hit.Point and Hit.Normal of the hit recorded on S.
void CompleteHit(const Segment& S, HitRecord& Hit);

// The test as written: b = 2 w.D and disc = b*b - (4a)c with w = Start - C,
// t = (-b - sqrt(disc)) / (2a). Two shortcuts, both giving the written
// result bit for bit:
//
// 1. Halved b. With Y = w.D summed at extended precision, h = Single(Y) and
//    b = Single(2Y). Doubling is exact at extended precision, and
//    Single(2Y) = 2 Single(Y) whenever Y is neither tiny nor huge for a
//    single: h's exponent field from 2 to 253 (|h| from 2^-125 to below
//    2^127; just above the smallest normal single the two roundings can
//    differ, as Y = 2^-126 (1 - 3 * 2^-26) shows). Then b*b = 4 h*h, and
//    a*c, b*b and (4a)c, products of singles, are exact at extended
//    precision, so b*b - (4a)c rounds to exactly 4 (h*h - a*c): disc is
//    Single(4 q) with q the rounded h*h - a*c, whatever a and c are (an
//    infinity or NaN among them gives the same on both sides). Outside
//    that range the written formula runs.
// 2. b > 0 rejected before c is made. With b >= 2^-124, a from 0.001 to
//    below 2^64 and a finite radius, the written test returns false: c is
//    finite or +-inf; disc <= 0 is rejected, disc = +inf gives t = -inf,
//    and a finite disc > 0 (at least 2^-149) gives -b - sqrt(disc) <=
//    -2^-74.5 and t <= -2^-139.5 before rounding, a negative single. Both
//    are < 0: rejected.
// The test's c, Single(|Start - C|^2 - r^2), as the test makes it.
inline float StartTerm(const Vec3& Start, const Light& s) {
  Ext sx = (Ext)Start.x - s.Center.x;
  Ext sy = (Ext)Start.y - s.Center.y;
  Ext sz = (Ext)Start.z - s.Center.z;
  return Single(sx * sx + sy * sy + sz * sz - (Ext)s.Radius * s.Radius);
}

// Cached, when not null, is the test's c for this start.
__attribute__((always_inline)) inline bool SphereTest(const Light& s, const Segment& S,
                                                      HitRecord& Hit, const float* cached) {
  const Vec3& Start = *S.Start;
  Ext sx = (Ext)Start.x - s.Center.x;
  Ext sy = (Ext)Start.y - s.Center.y;
  Ext sz = (Ext)Start.z - s.Center.z;
  float h;
  StoreSingle(h, sx * S.D.x + sy * S.D.y + sz * S.D.z);
  uint32_t hb = BitsAt(h);
  if (((hb >> 23) & 0xFFu) - 2u > 251u) return WrittenTest(s, S, Hit);
  if ((hb >> 31) == 0) {
    // b > 0: moving away, t < 0.
    bool finiteRadius = (BitsAt(s.Radius) & 0x7FFFFFFFu) < 0x7F800000u;
    if (S.ModerateA && finiteRadius) return false;
    return WrittenTest(s, S, Hit);
  }
  float made, disc;
  const float* c = cached;
  if (!c) {
    StoreSingle(made, sx * sx + sy * sy + sz * sz - (Ext)s.Radius * s.Radius);
    c = &made;
  }
  StoreSingle(disc, 4.0L * ((Ext)h * h - (Ext)S.A * *c));
  if (NotAboveZeroAt(disc)) return false;
  float b;
  StoreSingle(b, 2.0L * h);
  return RecordHit(s, S, b, disc, Hit);
}

#endif
