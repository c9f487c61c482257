// The screen boxes of the primary rays, and why leaving an object out
// outside its box never changes a search.
//
// 1. The test. A sphere's test returns false whenever its rounded
//    discriminant disc = b*b - (4a)c is <= 0. With w = Start - Center and
//    D the rounded direction, every rounding of a, b, c and disc (each a
//    relative 2^-24 at single precision, 2^-64 at extended) moves
//    disc / 4 from its exact value (w.D)^2 - |D|^2 (|w|^2 - r^2) by less
//    than 2^-21 |D|^2 (|w|^2 + r^2), as long as nothing overflows or
//    underflows (below). The exact value is -|D|^2 (h^2 - r^2), h the
//    distance of the centre from the line Start + t D. So disc <= 0
//    whenever h^2 >= R^2 = r^2 + m (|w|^2 + r^2) with m = 2^-16: 32 times
//    the rounding. R is taken 2^-30 larger still, for the rounding of its
//    own square root.
// 2. The line. A primary ray starts at the eye E and has D.z = 0 - E.z,
//    exact, and D.x = (Tx - E.x)(1 + e), |e| <= 2^-24, with Tx = c - CenterX
//    for column c. So the line passes through z = 0 at T'x = Tx + (Tx -
//    E.x) e, within 2^-24 (2^15 + 2^20) < 1/8 of Tx (|E.x| <= 2^20, |Tx| <=
//    2^15); the same for y.
// 3. The box. Dropping y is a projection, which shortens every distance: if
//    the line seen in the (x, z) plane passes farther than R from (C.x,
//    C.z), the line itself passes farther than R from C. In that plane the
//    lines through (E.x, E.z) within R of (C.x, C.z) lie between the two
//    tangents of that circle, which cross z = 0 at lo and hi (both
//    tangents head into z > E.z when C.z - E.z > R). A column with Tx < lo
//    - s or Tx > hi + s, s = 1/4 + 2^-30 (|lo| + 2^20), therefore has T'x
//    outside the exact [lo, hi] and misses: s covers the 1/8 of step 2 and
//    the extended rounding of lo and hi, below 2^-30 (|lo| + 2^20) as long
//    as both tangents keep a 2^-8 slope from z = E.z (checked: else no
//    box). Rows likewise in the (y, z) plane.
// 4. The 1/4 of s is a second guard that no ray can need: the margin of
//    step 1 already covers step 2. In the (x, z) plane the rounded
//    direction turns the line about E by an angle of sine below |e| <=
//    2^-24, which moves it by less than 2^-24 |w| at C. So a column with Tx
//    outside [lo, hi] has h > R - 2^-24 |w| and h^2 - r^2 > m (|w|^2 + r^2)
//    - 2^-23 R |w|; as R |w| <= (R^2 + |w|^2) / 2 < |w|^2 + r^2, h^2 - r^2 >
//    (2^-16 - 2^-23) (|w|^2 + r^2), far above the 2^-21 of step 1. No test
//    can tell a build with no pixel slack; a margin of step 1 made 0 is
//    caught (ScreenBoxes.NoRoundingMarginIsCaught).
// 5. Transmitted rays. The transmitted search of a primary hit runs from E
//    along D_t = Single(P - E), P = Single(V + E) the hit point, V =
//    Single(t D) the ray. Against the exact pixel direction T - E, D is
//    turned by less than 2^-23.5, V by 2^-23.5 more, P - E by 2^-23.2 |P| /
//    |V| (P within 2^-24 |P| per component) and D_t by 2^-23.5: with |V| >=
//    |E| / 16, so |P| <= 17 |V|, by e < 2^-18 in all (|E| >= 2^-4 makes
//    |V| >= 2^-8, far from underflow). As in step 4, a column outside [lo,
//    hi] then has h^2 - r^2 > (m - 2e) (|w|^2 + r^2) >= 2^-17 (|w|^2 + r^2)
//    along D_t, above the 2^-21 of step 1: that search misses every object
//    outside the pixel's boxes too. The hit's Dist2 = Single(|V|^2) is the
//    check: at least (|E| / 16)^2 (1 + 2^-20).
// Ranges: E.x, E.y, the centre and the radius within 2^20, E.z from -2^20
// to -2^-4, and C.z - E.z at least R + 2^-4. Then 2^-4 <= |D| <= 2^22,
// |w| >= 2^-4 and |w|, r <= 2^22: no single-precision value of the test
// overflows, a is never 0, and the margin of step 1 stays above 2^-32,
// far above any underflow. An object outside these ranges gets the whole
// screen.
#include "scene/screen_boxes.h"

#include "platform/fpu.h"

// Build knobs. The differential tests fail with no rounding margin; the
// pixel slack is the second guard of step 4, which no ray needs.
#ifndef GLINTO_BOX_ROUNDING_MARGIN
#define GLINTO_BOX_ROUNDING_MARGIN 0x1p-16L
#endif
// The share of |E|^2 below which a hit's transmitted search takes every
// object (step 5); the mutation tests make it 0.
#ifndef GLINTO_BOX_TRANSMITTED_SHARE
#define GLINTO_BOX_TRANSMITTED_SHARE 0x1p-8L
#endif
#ifndef GLINTO_BOX_PIXEL_SLACK
#define GLINTO_BOX_PIXEL_SLACK 0.25L
#endif

namespace {

const Ext Limit = 1048576.0L;  // 2^20
const Ext NearestDepth = 0.0625L;
const Ext RoundingMargin = GLINTO_BOX_ROUNDING_MARGIN;
const Ext PixelSlack = GLINTO_BOX_PIXEL_SLACK;
const int16_t Never = 32767;

// False for NaN too.
bool Moderate(Ext v) { return v >= -Limit && v <= Limit; }

Ext Magnitude(Ext v) { return v < 0 ? -v : v; }

// Where the tangents from (eu, ez) to the circle of radius R about (cu, cz)
// cross z = 0, as [lo, hi]; false when they do not both head into z > ez
// by a clear angle.
bool Crossings(Ext eu, Ext ez, Ext cu, Ext cz, Ext R, Ext& lo, Ext& hi) {
  Ext du = cu - eu, dz = cz - ez;
  if (!(dz >= R + NearestDepth)) return false;
  // The tangent directions: (du, dz) turned either way by the angle whose
  // sine is R / L and cosine q / L, L the distance, each scaled by L.
  Ext q = SquareRoot(du * du + dz * dz - R * R);
  Ext n1 = du * q - dz * R, z1 = dz * q + du * R;
  Ext n2 = du * q + dz * R, z2 = dz * q - du * R;
  Ext floor = 0x1p-8L * (dz * q + Magnitude(du) * R);
  if (!(z1 >= floor && z2 >= floor)) return false;
  Ext x1 = eu - ez * n1 / z1, x2 = eu - ez * n2 / z2;
  lo = x1 < x2 ? x1 : x2;
  hi = x1 < x2 ? x2 : x1;
  return true;
}

int32_t Clamp(Ext v, int32_t low, int32_t high) {
  if (!(v > low)) return low;
  if (!(v < high)) return high;
  return RoundEven(v);
}

// The pixels from `first` to `last` (inclusive) whose coordinate minus
// `center` lies within [lo - slack, hi + slack], clamped to [0, size - 1];
// first > last when there are none.
void PixelRange(Ext lo, Ext hi, int16_t center, int16_t size, int16_t& first, int16_t& last) {
  lo = lo - PixelSlack - 0x1p-30L * (Magnitude(lo) + Limit) + center;
  hi = hi + PixelSlack + 0x1p-30L * (Magnitude(hi) + Limit) + center;
  int32_t up = Clamp(lo, -1, size);
  if (up < lo) ++up;  // round up
  int32_t down = Clamp(hi, -1, size);
  if (down > hi) --down;  // round down
  first = (int16_t)(up < 0 ? 0 : up);
  last = (int16_t)(down > size - 1 ? size - 1 : down);
}

}  // namespace

void ScreenBoxes::Build(const Scene& scene, int16_t width, int16_t height) {
  const Vec3& E = scene.Eye;
  bool eyeFits = Moderate(E.x) && Moderate(E.y) && E.z <= -NearestDepth && E.z >= -Limit;
  Count = 0;
  for (const Light* o = scene.Objects; o && Count < MaxBoxed; o = o->Next, ++Count) {
    Left[Count] = 0;
    Right[Count] = (int16_t)(width - 1);
    Top[Count] = 0;
    Bottom[Count] = (int16_t)(height - 1);
    const Vec3& C = o->Center;
    Ext r = o->Radius;
    if (!(eyeFits && Moderate(C.x) && Moderate(C.y) && Moderate(C.z) && Moderate(r))) continue;
    Ext wx = (Ext)E.x - C.x, wy = (Ext)E.y - C.y, wz = (Ext)E.z - C.z;
    Ext R = SquareRoot(r * r + RoundingMargin * (wx * wx + wy * wy + wz * wz + r * r));
    R = R * (1.0L + 0x1p-30L);
    Ext lo, hi;
    if (Crossings(E.x, E.z, C.x, C.z, R, lo, hi)) {
      PixelRange(lo, hi, (int16_t)(width / 2), width, Left[Count], Right[Count]);
    }
    if (Crossings(E.y, E.z, C.y, C.z, R, lo, hi)) {
      PixelRange(lo, hi, (int16_t)(height / 2), height, Top[Count], Bottom[Count]);
    }
  }
}

float ScreenBoxes::TransmittedFloor(const Vec3& E) const {
  if (!(Moderate(E.x) && Moderate(E.y) && E.z <= -NearestDepth && E.z >= -Limit)) {
    return __builtin_inff();
  }
  Ext e2 = (Ext)E.x * E.x + (Ext)E.y * E.y + (Ext)E.z * E.z;
  float floor = Single(e2 * GLINTO_BOX_TRANSMITTED_SHARE * (1.0L + 0x1p-20L));
  if (floor < e2 * GLINTO_BOX_TRANSMITTED_SHARE * (1.0L + 0x1p-20L)) {
    floor = Single((Ext)floor * (1.0L + 0x1p-23L));  // rounded up
  }
  return floor;
}

ObjectMask ScreenBoxes::RowCandidates(int16_t row) const {
  ObjectMask mask = AllObjects;
  for (int16_t i = 0; i < Count; ++i) {
    if (row < Top[i] || row > Bottom[i] || Left[i] > Right[i]) {
      mask = (ObjectMask)(mask & ~(1u << i));
    }
  }
  return mask;
}

int16_t ScreenBoxes::Candidates(ObjectMask rowCandidates, int16_t column,
                                ObjectMask& candidates) const {
  ObjectMask mask = rowCandidates;
  int16_t next = Never;
  for (int16_t i = 0; i < Count; ++i) {
    ObjectMask bit = (ObjectMask)(1u << i);
    if ((rowCandidates & bit) == 0) continue;
    if (column < Left[i]) {
      mask = (ObjectMask)(mask & ~bit);
      if (Left[i] < next) next = Left[i];
    } else if (column > Right[i]) {
      mask = (ObjectMask)(mask & ~bit);
    } else if (Right[i] + 1 < next) {
      next = (int16_t)(Right[i] + 1);
    }
  }
  candidates = mask;
  return next;
}
