// Whether a hit point plainly faces away from a light source, decided
// before the direction to the source is normalized.
//
// Illuminate makes L = Single(P - Q) componentwise (P the source's centre,
// Q the hit point), normalizes it, L' = Single(L / len) with len =
// Single(sqrt(|L|^2)), and adds nothing when cos = Single(L'.N) <= 0, N the
// hit's normal as Shade leaves it (unit or zero: every |N_i| <= 1 + 2^-22).
// With toward = L.N and |L|^2 summed at extended precision, toward < 0 and
// toward^2 > Margin |L|^2 (Margin = 2^-40) give cos <= 0:
//
// 1. toward^2 > 2^-40 |L|^2 gives |toward| > 2^-20 |L| (1 - 2^-60), and the
//    exact L.N is within 3 * 2^-64 sum |L_i N_i| <= 2^-60 |L| of toward (the
//    three products and two sums each round once at extended precision): so
//    L.N < -2^-21 |L|. It also gives |L| > 0, so len >= 2^-149 > 0; an
//    infinite len makes L' = 0 and cos = 0.
// 2. L'_i = (L_i / len)(1 + d_i) + u_i with |d_i| <= 2^-23 (the quotient
//    rounds to extended, then to single) and |u_i| <= 2^-149 (results below
//    the normal range). The extended sum of L'_i N_i then is (L.N + e) / len
//    + U (times 1 + 3 * 2^-64 per term), with |e| <= 2^-23 sum |L_i||N_i| <=
//    2^-22 |L| and |U| <= 2^-146.
// 3. So it is below (-2^-21 + 2^-22) |L| / len + 2^-146 < -2^-24 (len is
//    within 2^-23 of |L|): negative, and cos, its rounding, is <= 0.
// An infinite or NaN |L|^2 or toward never passes the test.
#ifndef GLINTO_SCENE_FACE_TEST_H
#define GLINTO_SCENE_FACE_TEST_H

#include "platform/fpu.h"
#include "scene/vec.h"

// Build knob: the margin of step 1; the mutation tests make it 0.
#ifndef GLINTO_FACE_MARGIN
#define GLINTO_FACE_MARGIN 0x1p-40L
#endif

// L and N as Illuminate has them: the test sums L.N first, and |L|^2 only
// for a negative L.N.
inline bool FacesAway(const Vec3& L, const Vec3& N) {
  Ext toward = ProductSum(L.x, N.x, L.y, N.y, L.z, N.z);
  if (!(toward < 0)) return false;
  Ext lengthSquared = ProductSum(L.x, L.x, L.y, L.y, L.z, L.z);
  return toward * toward > (Ext)GLINTO_FACE_MARGIN * lengthSquared;
}

#endif
