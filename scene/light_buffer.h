// The light buffer of the shadow rays: for each light source and each of the
// first sixteen objects shaded, the objects that the first shadow search
// from the source's centre to a point of that object could hit. Every
// object left out provably misses that search, so the search finds exactly
// what the full search finds, and counts Depth the same.
//
// 1. The point. Shade knows len, the rounded length of Hit.Normal =
//    Single(Q - C) (Q the hit point, C and r the shaded object's centre and
//    radius) as Normalize computes it. Each component is within 2^-24 of
//    its exact value (2^-149 absolute below the normal range) and len
//    within 2^-23 of the rounded vector's length, so |Q - C| <= len (1 +
//    2^-21) + 2^-140. The mask is used only when len <= Reach = r (1 +
//    2^-6) + 2^-6; then |Q - C| <= rho = Reach (1 + 2^-20) + 2^-20. Any
//    other point takes the full search.
// 2. The search. It starts at the source's centre L exactly, D = Single(Q -
//    L) is within 2^-23 l of Q - L (l = |Q - L|), and its bound is Dist2 =
//    Single(l^2). A hit of object K needs t >= 0 (or -0) and d2 = Single(|V|^2)
//    < Dist2 with V = Single(t D): |V| >= t |D| (1 - 2^-23), so t |D| <= l
//    (1 + 2^-20) and t <= 1 + 2^-19. The point L + t D thus lies on the
//    segment from L to L + (1 + 2^-19) D, whose end is within 2^-18 l of Q:
//    the segment lies in the hull of L and the ball of radius rho' = rho +
//    2^-16 (|L - C| + rho) about C.
// 3. The sphere. With w = L - C_K, the test's disc / 4 is within 2^-21 |D|^2
//    (|w|^2 + r_K^2) of its exact value |D|^2 (r_K^2 - h^2), h the distance
//    of C_K from the line (as scene/screen_boxes.cpp shows), and b / 2, a
//    and t are within 2^-22 |w| |D|, 2^-23 |D|^2 and 2^-24 t of w.D, |D|^2
//    and the root. So the rounded t lies within sqrt(r_K^2 - h^2 + 2^-21
//    M^2) + 2^-21 M of the exact near root along the line (times |D|), with
//    M = |w| + r_K + |L - C| + rho >= |w|, r_K, t |D|; the point L + t D is
//    then within r_K + 2^-9.5 M of C_K. An object whose centre lies farther
//    than r_K + mu, mu = 2^-8 M, from the hull of step 2 is never hit.
// 4. The hull. A point of the hull is L + s (C - L) + s e with s in [0, 1]
//    and |e| <= rho', so its distance from X = C_K is at least g(s) = |X -
//    L - s (C - L)| - s rho'. g is convex (a norm of an affine map minus a
//    linear term); with u = C - L, s0 the parameter of X's projection on the
//    axis and d its distance from the axis, g's minimum over all s is at s0
//    + d rho' / (|u| sqrt(|u|^2 - rho'^2)), and over [0, 1] at that point
//    clamped. Its value, computed at extended precision, is taken 2^-40 M
//    smaller for the rounding of the computation.
// Ranges: every coordinate and radius within 2^20 and |L - C| >= rho' + 1,
// so nothing overflows or underflows, |D| >= 1/2 and the relative
// roundings above hold. Anything else keeps every object.
#ifndef GLINTO_SCENE_LIGHT_BUFFER_H
#define GLINTO_SCENE_LIGHT_BUFFER_H

#include <stdint.h>

#include "platform/fpu.h"
#include "scene/scene.h"
#include "scene/sphere_test.h"

// Build knob: every margin of steps 1 to 4 is scaled by it; the mutation
// tests make it 0.
#ifndef GLINTO_SHADOW_MARGINS
#define GLINTO_SHADOW_MARGINS 1
#endif

struct LightBuffer {
  static const int16_t MaxSources = 8;
  static const int16_t MaxShaded = 16;

  // The sources in the order Shade meets them: the Lights list, then the
  // objects of non-zero brightness.
  int16_t Sources;
  const Light* Source[MaxSources];
  // Every source of the scene is in Source.
  bool AllSources;
  // Per shaded object: the largest normal length that the masks cover
  // (negative: none).
  float Reach[MaxShaded];
  ObjectMask Candidates[MaxSources][MaxShaded];
  // The sphere test's c of each of the first sixteen objects from the eye
  // and from each source's centre: the starts of the primary, transmitted
  // and first shadow searches, which never change while the picture is
  // traced.
  float EyeTerms[MaxShaded];
  // The first sixteen objects by their place in the list, with a bit for
  // each that exists, and the object after them (or null): the searches
  // go through these while Render runs.
  Light* Object[MaxShaded];
  ObjectMask Present;
  Light* Beyond;
  float SourceTerms[MaxSources][MaxShaded];

  void Build(const Scene& scene);
};

namespace light_buffer {

const Ext Limit = 1048576.0L;  // 2^20
const Ext Margins = GLINTO_SHADOW_MARGINS;
const Ext ReachMargin = Margins * 0x1p-6L;   // step 1
const Ext SphereMargin = Margins * 0x1p-8L;  // step 3

inline bool Moderate(Ext v) { return v >= -Limit && v <= Limit; }
inline bool ModeratePoint(const Vec3& p) { return Moderate(p.x) && Moderate(p.y) && Moderate(p.z); }

inline Ext Distance(const Vec3& p, const Vec3& q) {
  Ext dx = (Ext)p.x - q.x, dy = (Ext)p.y - q.y, dz = (Ext)p.z - q.z;
  return SquareRoot(dx * dx + dy * dy + dz * dz);
}

// The mask of the objects a first shadow search from L to a point within
// rho of the centre C can hit (steps 2 to 4).
inline ObjectMask Mask(const Scene& scene, const Vec3& L, const Vec3& C, Ext rho) {
  ObjectMask mask = AllObjects;
  Ext ux = (Ext)C.x - L.x, uy = (Ext)C.y - L.y, uz = (Ext)C.z - L.z;
  Ext l0 = SquareRoot(ux * ux + uy * uy + uz * uz);
  Ext rhoHull = rho + Margins * 0x1p-16L * (l0 + rho);
  if (!(l0 >= rhoHull + 1.0L)) return mask;
  Ext slope = rhoHull / (l0 * SquareRoot(l0 * l0 - rhoHull * rhoHull));
  int16_t k = 0;
  for (const Light* o = scene.Objects; o && k < 16; o = o->Next, ++k) {
    const Vec3& X = o->Center;
    Ext rk = o->Radius;
    if (!(ModeratePoint(X) && Moderate(rk))) continue;
    Ext vx = (Ext)X.x - L.x, vy = (Ext)X.y - L.y, vz = (Ext)X.z - L.z;
    Ext vu = vx * ux + vy * uy + vz * uz;
    Ext v2 = vx * vx + vy * vy + vz * vz;
    Ext s0 = vu / (l0 * l0);
    Ext d2 = v2 - vu * s0;
    Ext d = d2 > 0 ? SquareRoot(d2) : 0.0L;
    Ext s = s0 + d * slope;
    if (s < 0) s = 0;
    if (s > 1) s = 1;
    Ext gx = vx - s * ux, gy = vy - s * uy, gz = vz - s * uz;
    Ext g = SquareRoot(gx * gx + gy * gy + gz * gz) - s * rhoHull;
    Ext M = SquareRoot(v2) + (rk < 0 ? -rk : rk) + l0 + rho;
    if (g - Margins * 0x1p-40L * M > rk + SphereMargin * M) {
      mask = (ObjectMask)(mask & ~(1u << k));
    }
  }
  return mask;
}

}  // namespace light_buffer

inline void LightBuffer::Build(const Scene& scene) {
  using namespace light_buffer;
  Sources = 0;
  AllSources = true;
  for (const Light* l = scene.Lights; l; l = l->Next) {
    if (Sources == MaxSources) {
      AllSources = false;
      break;
    }
    Source[Sources++] = l;
  }
  for (const Light* o = scene.Objects; o; o = o->Next) {
    if (o->Brightness == 0.0f) continue;
    if (Sources == MaxSources) {
      AllSources = false;
      break;
    }
    Source[Sources++] = o;
  }
  int16_t i = 0;
  Present = 0;
  Beyond = nullptr;
  for (Light* o = scene.Objects; o; o = o->Next, ++i) {
    if (i == MaxShaded) {
      Beyond = o;
      break;
    }
    Object[i] = o;
    Present = (ObjectMask)(Present | (1u << i));
    EyeTerms[i] = StartTerm(scene.Eye, *o);
    for (int16_t j = 0; j < Sources; ++j) SourceTerms[j][i] = StartTerm(Source[j]->Center, *o);
    Reach[i] = -1.0f;
    for (int16_t j = 0; j < Sources; ++j) Candidates[j][i] = AllObjects;
    Ext r = o->Radius;
    if (!(ModeratePoint(o->Center) && Moderate(r) && r >= 0)) continue;
    float reach = Single(r * (1.0L + ReachMargin) + ReachMargin);
    Ext rho = (Ext)reach * (1.0L + Margins * 0x1p-20L) + Margins * 0x1p-20L;
    for (int16_t j = 0; j < Sources; ++j) {
      if (!ModeratePoint(Source[j]->Center)) continue;
      Candidates[j][i] = Mask(scene, Source[j]->Center, o->Center, rho);
    }
    Reach[i] = reach;
  }
  for (; i < MaxShaded; ++i) Reach[i] = -1.0f;
}

#endif
