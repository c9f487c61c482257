// Vector operations, the ray-sphere test and the mirror reflection. Every
// formula runs at extended precision in the order written and is rounded to
// single precision where it is stored.
#include "platform/fpu.h"
#include "scene/float_order.h"
#include "scene/scene.h"

// Prepares rays as segments, tests them against spheres and works out the mirrored target of a
// hit. Spheres tried with the same HitRecord compete through Dist2: each accepted hit lowers the
// bound, so the nearest one remains. The sphere test stores its normal at full length, and
// ReflectTarget relies on that normal having been made unit length first.
void Normalize(Vec3& V) {
  float len = Single(SquareRoot((Ext)V.x * V.x + (Ext)V.y * V.y + (Ext)V.z * V.z));
  // A zero vector stays as it is, since there is no length to divide by.
  if (IsZero(len)) return;
  V.x = Single((Ext)V.x / len);
  V.y = Single((Ext)V.y / len);
  V.z = Single((Ext)V.z / len);
}

float Dot(const Vec3& A, const Vec3& B) {
  return Single((Ext)A.x * B.x + (Ext)A.y * B.y + (Ext)A.z * B.z);
}

void ReflectTarget(const HitRecord& Hit, Vec3& Target) {
  const Vec3& R = Hit.Ray;
  const Vec3& P = Hit.Point;
  const Vec3& N = Hit.Normal;
  // With R = (1, -1, 0) and N = (0, 1, 0), k is 2 and the mirrored direction is (1, 1, 0).
  float k = Single(-2.0L * Dot(R, N));
  Target.x = Single(((Ext)P.x + R.x) + (Ext)k * N.x);
  Target.y = Single(((Ext)P.y + R.y) + (Ext)k * N.y);
  Target.z = Single(((Ext)P.z + R.z) + (Ext)k * N.z);
}

void Segment::Prepare(const Vec3& From, const Vec3& Target) {
  // Only the address is kept, so From must outlive the segment.
  Start = &From;
  D.x = Single((Ext)Target.x - From.x);
  D.y = Single((Ext)Target.y - From.y);
  D.z = Single((Ext)Target.z - From.z);
  A = Single((Ext)D.x * D.x + (Ext)D.y * D.y + (Ext)D.z * D.z);
  // Keeps the sphere test's division by 2a from dividing by zero when both points coincide.
  if (IsZero(A)) A = 0.001f;
}

bool Light::Intersect(const Vec3& Start, const Vec3& Target, HitRecord& Hit) {
  Segment s;
  s.Prepare(Start, Target);
  // The virtual call lets Sphere inherit Intersect and supply only the segment test.
  return IntersectSegment(s, Hit);
}

bool Light::IntersectSegment(const Segment&, HitRecord&) { return false; }

bool Sphere::IntersectSegment(const Segment& S, HitRecord& Hit) {
  const Vec3& Start = *S.Start;
  const Vec3& D = S.D;
  const Vec3& C = Center;
  float a = S.A;
  Ext sx = (Ext)Start.x - C.x;
  Ext sy = (Ext)Start.y - C.y;
  Ext sz = (Ext)Start.z - C.z;
  float b = Single(sx * 2.0L * D.x + sy * 2.0L * D.y + sz * 2.0L * D.z);
  float c = Single(sx * sx + sy * sy + sz * sz - (Ext)Radius * Radius);
  float disc = Single((Ext)b * b - (4.0L * a) * c);
  // A ray that just touches the sphere, disc = 0, counts as a miss.
  if (NotAboveZero(disc)) return false;
  // The smaller root is the entry point: from z = -800 towards z = 0, a sphere of radius 100 at
  // the origin gives t = 0.875, so z = -100.
  float t = Single((-(Ext)b - SquareRoot(disc)) / (2.0L * a));
  // From inside the sphere this root is negative, so the far wall is not hit.
  if (BelowZero(t)) return false;
  Vec3 V;
  V.x = Single((Ext)t * D.x);
  V.y = Single((Ext)t * D.y);
  V.z = Single((Ext)t * D.z);
  float d2 = Single((Ext)V.x * V.x + (Ext)V.y * V.y + (Ext)V.z * V.z);
  // On equal distances the earlier hit stays; Hit is untouched up to here, so a miss preserves it.
  if (NotBelow(d2, Hit.Dist2)) return false;
  Hit.Object = this;
  Hit.Dist2 = d2;
  Hit.Ray = V;
  Hit.Point.x = Single((Ext)V.x + Start.x);
  Hit.Point.y = Single((Ext)V.y + Start.y);
  Hit.Point.z = Single((Ext)V.z + Start.z);
  Hit.Normal.x = Single((Ext)Hit.Point.x - C.x);
  Hit.Normal.y = Single((Ext)Hit.Point.y - C.y);
  Hit.Normal.z = Single((Ext)Hit.Point.z - C.z);
  return true;
}
