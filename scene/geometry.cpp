// Vector operations, the ray-sphere test and the mirror reflection. Every
// formula runs at extended precision in the order written and is rounded to
// single precision where it is stored.
#include "platform/fpu.h"
#include "scene/float_order.h"
#include "scene/float_store.h"
#include "scene/scene.h"

float NormalizeLength(Vec3& V) {
  float len;
  StoreSingle(len, SquareRoot((Ext)V.x * V.x + (Ext)V.y * V.y + (Ext)V.z * V.z));
  if (IsZeroAt(len)) return len;
  StoreSingle(V.x, (Ext)V.x / len);
  StoreSingle(V.y, (Ext)V.y / len);
  StoreSingle(V.z, (Ext)V.z / len);
  return len;
}

void Normalize(Vec3& V) { NormalizeLength(V); }

float Dot(const Vec3& A, const Vec3& B) {
  return Single((Ext)A.x * B.x + (Ext)A.y * B.y + (Ext)A.z * B.z);
}

void ReflectTarget(const HitRecord& Hit, Vec3& Target) {
  const Vec3& R = Hit.Ray;
  const Vec3& P = Hit.Point;
  const Vec3& N = Hit.Normal;
  float k = Single(-2.0L * Dot(R, N));
  StoreSingle(Target.x, ((Ext)P.x + R.x) + (Ext)k * N.x);
  StoreSingle(Target.y, ((Ext)P.y + R.y) + (Ext)k * N.y);
  StoreSingle(Target.z, ((Ext)P.z + R.z) + (Ext)k * N.z);
}

void Segment::Prepare(const Vec3& From, const Vec3& Target) {
  Start = &From;
  StoreSingle(D.x, (Ext)Target.x - From.x);
  StoreSingle(D.y, (Ext)Target.y - From.y);
  StoreSingle(D.z, (Ext)Target.z - From.z);
  StoreSingle(A, (Ext)D.x * D.x + (Ext)D.y * D.y + (Ext)D.z * D.z);
  if (IsZero(A)) A = 0.001f;
  // A > 0 always (or NaN); below 2^64 and not NaN it keeps every t of a
  // start moving away from the sphere clear of zero (see the test below).
  ModerateA = FloatBits(A) < 0x5F800000u;
}

bool Light::Intersect(const Vec3& Start, const Vec3& Target, HitRecord& Hit) {
  Segment s;
  s.Prepare(Start, Target);
  return IntersectSegment(s, Hit);
}

bool Light::IntersectSegment(const Segment&, HitRecord&) { return false; }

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
namespace {

// From a rounded b and disc > 0 on: t, the bound and the record.
__attribute__((noinline)) bool RecordHit(Light* s, const Segment& S, const float& b,
                                         const float& disc, HitRecord& Hit) {
  const Vec3& Start = *S.Start;
  const Vec3& D = S.D;
  const Vec3& C = s->Center;
  float t = Single((-(Ext)b - SquareRoot(disc)) / (2.0L * S.A));
  if (BelowZero(t)) return false;
  Vec3 V;
  StoreSingle(V.x, (Ext)t * D.x);
  StoreSingle(V.y, (Ext)t * D.y);
  StoreSingle(V.z, (Ext)t * D.z);
  float d2 = Single((Ext)V.x * V.x + (Ext)V.y * V.y + (Ext)V.z * V.z);
  if (NotBelow(d2, Hit.Dist2)) return false;
  Hit.Object = s;
  Hit.Dist2 = d2;
  Hit.Ray = V;
  StoreSingle(Hit.Point.x, (Ext)V.x + Start.x);
  StoreSingle(Hit.Point.y, (Ext)V.y + Start.y);
  StoreSingle(Hit.Point.z, (Ext)V.z + Start.z);
  StoreSingle(Hit.Normal.x, (Ext)Hit.Point.x - C.x);
  StoreSingle(Hit.Normal.y, (Ext)Hit.Point.y - C.y);
  StoreSingle(Hit.Normal.z, (Ext)Hit.Point.z - C.z);
  return true;
}

// The test as written, where the shortcuts do not hold.
__attribute__((noinline)) bool WrittenTest(Light* s, const Segment& S, HitRecord& Hit) {
  const Vec3& Start = *S.Start;
  const Vec3& D = S.D;
  const Vec3& C = s->Center;
  Ext sx = (Ext)Start.x - C.x;
  Ext sy = (Ext)Start.y - C.y;
  Ext sz = (Ext)Start.z - C.z;
  float b = Single(sx * 2.0L * D.x + sy * 2.0L * D.y + sz * 2.0L * D.z);
  float c = Single(sx * sx + sy * sy + sz * sz - (Ext)s->Radius * s->Radius);
  float disc = Single((Ext)b * b - (4.0L * S.A) * c);
  if (NotAboveZero(disc)) return false;
  return RecordHit(s, S, b, disc, Hit);
}

}  // namespace

bool Sphere::IntersectSegment(const Segment& S, HitRecord& Hit) {
  const Vec3& Start = *S.Start;
  Ext sx = (Ext)Start.x - Center.x;
  Ext sy = (Ext)Start.y - Center.y;
  Ext sz = (Ext)Start.z - Center.z;
  float h = Single(sx * S.D.x + sy * S.D.y + sz * S.D.z);
  uint32_t hb = FloatBits(h);
  if (((hb >> 23) & 0xFFu) - 2u > 251u) return WrittenTest(this, S, Hit);
  if ((hb >> 31) == 0) {
    // b > 0: moving away, t < 0.
    bool finiteRadius = (BitsAt(Radius) & 0x7FFFFFFFu) < 0x7F800000u;
    if (S.ModerateA && finiteRadius) return false;
    return WrittenTest(this, S, Hit);
  }
  float c = Single(sx * sx + sy * sy + sz * sz - (Ext)Radius * Radius);
  float disc = Single(4.0L * ((Ext)h * h - (Ext)S.A * c));
  if (NotAboveZero(disc)) return false;
  float b;
  StoreSingle(b, 2.0L * h);
  return RecordHit(this, S, b, disc, Hit);
}
