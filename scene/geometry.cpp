// Vector operations, the ray-sphere test and the mirror reflection. Every
// formula runs at extended precision in the order written and is rounded to
// single precision where it is stored.
#include "platform/fpu.h"
#include "scene/float_order.h"
#include "scene/float_store.h"
#include "scene/normalize.h"
#include "scene/scene.h"
#include "scene/sphere_test.h"

// Also gives the length V had before the call; a zero vector stays as it is and gives 0.
float NormalizeLength(Vec3& V) {
  return NormalizeSquared(V, ProductSum(V.x, V.x, V.y, V.y, V.z, V.z));
}

void Normalize(Vec3& V) { NormalizeLength(V); }

float Dot(const Vec3& A, const Vec3& B) { return Single(ProductSum(A.x, B.x, A.y, B.y, A.z, B.z)); }

// Target is a point, P + R - 2(R.N)N, because Prepare subtracts the start again. The formula
// mirrors only with a unit N, so Hit.Normal must be normalized after CompleteHit. With R = (1, -1,
// 0) and N = (0, 1, 0), k is 2 and Target is P + (1, 1, 0).
void ReflectTarget(const HitRecord& Hit, Vec3& Target) {
  const Vec3& R = Hit.Ray;
  const Vec3& P = Hit.Point;
  const Vec3& N = Hit.Normal;
  float k = Single(-2.0L * Dot(R, N));
  StoreSingle(Target.x, ((Ext)P.x + R.x) + (Ext)k * N.x);
  StoreSingle(Target.y, ((Ext)P.y + R.y) + (Ext)k * N.y);
  StoreSingle(Target.z, ((Ext)P.z + R.z) + (Ext)k * N.z);
}

// Keeps the address of From, which must outlive the segment. D is not normalized, so t = 1 lies at
// Target.
void Segment::Prepare(const Vec3& From, const Vec3& Target) {
  Start = &From;
  StoreSingle(D.x, (Ext)Target.x - From.x);
  StoreSingle(D.y, (Ext)Target.y - From.y);
  StoreSingle(D.z, (Ext)Target.z - From.z);
  StoreSingle(A, ProductSum(D.x, D.x, D.y, D.y, D.z, D.z));
  // Keeps RecordHit's divisor from being zero when start and target coincide.
  if (IsZero(A)) A = 0.001f;
  StartTerms = nullptr;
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

// Hit.Dist2 is the bound on entry and the new nearest distance on success; a miss leaves Hit
// untouched. Point and Normal wait for CompleteHit.
bool RecordHit(const Light& s, const Segment& S, const float& b, const float& disc,
               HitRecord& Hit) {
  const Vec3& D = S.D;
  float t;
  // Near root only: from inside the sphere it is negative, a miss. For D = (10, 0, 0), a centre 5
  // ahead and radius 1, b = -100, disc = 400 and t = 80 / 200 = 0.4.
  StoreSingle(t, (-(Ext)b - SquareRoot(disc)) / (2.0L * S.A));
  if (BelowZero(t)) return false;
  Vec3 V;
  StoreSingle(V.x, (Ext)t * D.x);
  StoreSingle(V.y, (Ext)t * D.y);
  StoreSingle(V.z, (Ext)t * D.z);
  float d2;
  StoreSingle(d2, ProductSum(V.x, V.x, V.y, V.y, V.z, V.z));
  // An equal distance loses, so the hit found first stays.
  if (NotBelow(d2, Hit.Dist2)) return false;
  Hit.Object = const_cast<Light*>(&s);
  Hit.Dist2 = d2;
  Hit.Ray = V;
  return true;
}

// Needs the Ray and Object that RecordHit stored. Normal keeps its full length, about the radius.
void CompleteHit(const Segment& S, HitRecord& Hit) {
  const Vec3& Start = *S.Start;
  const Vec3& V = Hit.Ray;
  const Vec3& C = Hit.Object->Center;
  StoreSingle(Hit.Point.x, (Ext)V.x + Start.x);
  StoreSingle(Hit.Point.y, (Ext)V.y + Start.y);
  StoreSingle(Hit.Point.z, (Ext)V.z + Start.z);
  StoreSingle(Hit.Normal.x, (Ext)Hit.Point.x - C.x);
  StoreSingle(Hit.Normal.y, (Ext)Hit.Point.y - C.y);
  StoreSingle(Hit.Normal.z, (Ext)Hit.Point.z - C.z);
}

bool WrittenTest(const Light& s, const Segment& S, HitRecord& Hit) {
  const Vec3& Start = *S.Start;
  const Vec3& D = S.D;
  const Vec3& C = s.Center;
  Ext sx = (Ext)Start.x - C.x;
  Ext sy = (Ext)Start.y - C.y;
  Ext sz = (Ext)Start.z - C.z;
  float b = Single(sx * 2.0L * D.x + sy * 2.0L * D.y + sz * 2.0L * D.z);
  float c = Single(sx * sx + sy * sy + sz * sz - (Ext)s.Radius * s.Radius);
  float disc = Single((Ext)b * b - (4.0L * S.A) * c);
  // A grazing ray, disc = 0, counts as a miss.
  if (NotAboveZero(disc)) return false;
  return RecordHit(s, S, b, disc, Hit);
}

bool Sphere::IntersectSegment(const Segment& S, HitRecord& Hit) {
  if (!SphereTest(*this, S, Hit, nullptr)) return false;
  CompleteHit(S, Hit);
  return true;
}
