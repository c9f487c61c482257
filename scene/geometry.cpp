// Vector operations, the ray-sphere test and the mirror reflection. Every
// formula runs at extended precision in the order written and is rounded to
// single precision where it is stored.
#include "platform/fpu.h"
#include "scene/scene.h"

void Normalize(Vec3& V) {
  float len = Single(SquareRoot((Ext)V.x * V.x + (Ext)V.y * V.y + (Ext)V.z * V.z));
  if (len == 0.0f) return;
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
  float k = Single(-2.0L * Dot(R, N));
  Target.x = Single(((Ext)P.x + R.x) + (Ext)k * N.x);
  Target.y = Single(((Ext)P.y + R.y) + (Ext)k * N.y);
  Target.z = Single(((Ext)P.z + R.z) + (Ext)k * N.z);
}

namespace {

// Most segments pass a sphere by far. This test rejects those early, in
// plain single precision, on a quarter of the discriminant,
// (w.D)^2 - |D|^2 (|w|^2 - r^2) with w = Start - Center: it rejects only
// when that is below -|D|^2 m, with a margin m of 2^-14 (|w|^2 + r^2). The
// rounding of this test and of every step of the full one stays far below
// that margin (a few units of 2^-22 of the same terms), so whatever is
// rejected here would give a discriminant <= 0 there too: the results are
// exactly those of the full test.
bool ClearlyMisses(const Vec3& Start, const Vec3& D, const Vec3& C, float radius) {
  float wx = Start.x - C.x, wy = Start.y - C.y, wz = Start.z - C.z;
  float wd = wx * D.x + wy * D.y + wz * D.z;
  float w2 = wx * wx + wy * wy + wz * wz;
  float a = D.x * D.x + D.y * D.y + D.z * D.z;
  float r2 = radius * radius;
  // Only for moderate magnitudes, where no product overflows.
  if (!(w2 < 1e18f && a < 1e18f && r2 < 1e18f)) return false;
  return wd * wd < a * (w2 - r2 - 0x1p-14f * (w2 + r2));
}

}  // namespace

bool Light::Intersect(const Vec3&, const Vec3&, HitRecord&) { return false; }

bool Sphere::Intersect(const Vec3& Start, const Vec3& Target, HitRecord& Hit) {
  const Vec3& C = Center;
  Vec3 D;
  D.x = Single((Ext)Target.x - Start.x);
  D.y = Single((Ext)Target.y - Start.y);
  D.z = Single((Ext)Target.z - Start.z);
  if (ClearlyMisses(Start, D, C, Radius)) return false;
  float a = Single((Ext)D.x * D.x + (Ext)D.y * D.y + (Ext)D.z * D.z);
  if (a == 0.0f) a = 0.001f;
  Ext sx = (Ext)Start.x - C.x;
  Ext sy = (Ext)Start.y - C.y;
  Ext sz = (Ext)Start.z - C.z;
  float b = Single(sx * 2.0L * D.x + sy * 2.0L * D.y + sz * 2.0L * D.z);
  float c = Single(sx * sx + sy * sy + sz * sz - (Ext)Radius * Radius);
  float disc = Single((Ext)b * b - (4.0L * a) * c);
  if (disc <= 0.0f) return false;
  float t = Single((-(Ext)b - SquareRoot(disc)) / (2.0L * a));
  if (t < 0.0f) return false;
  Vec3 V;
  V.x = Single((Ext)t * D.x);
  V.y = Single((Ext)t * D.y);
  V.z = Single((Ext)t * D.z);
  float d2 = Single((Ext)V.x * V.x + (Ext)V.y * V.y + (Ext)V.z * V.z);
  if (d2 >= Hit.Dist2) return false;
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
