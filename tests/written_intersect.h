// The sphere test of the tests: the formula as written, step by step, with
// no shortcut (NaN comparisons as the x87 makes them). The program's own
// test, with its shortcuts, must give the same hit record bit for bit.
#ifndef GLINTO_TESTS_WRITTEN_INTERSECT_H
#define GLINTO_TESTS_WRITTEN_INTERSECT_H

#include "platform/fpu.h"
#include "scene/scene.h"

inline bool WrittenIntersect(const Sphere& s, const Vec3& Start, const Vec3& Target,
                             HitRecord& Hit) {
  const Vec3& C = s.Center;
  Vec3 D = {Single((Ext)Target.x - Start.x), Single((Ext)Target.y - Start.y),
            Single((Ext)Target.z - Start.z)};
  float a = Single((Ext)D.x * D.x + (Ext)D.y * D.y + (Ext)D.z * D.z);
  if (a == 0.0f) a = 0.001f;
  Ext sx = (Ext)Start.x - C.x, sy = (Ext)Start.y - C.y, sz = (Ext)Start.z - C.z;
  float b = Single(sx * 2.0L * D.x + sy * 2.0L * D.y + sz * 2.0L * D.z);
  float c = Single(sx * sx + sy * sy + sz * sz - (Ext)s.Radius * s.Radius);
  float disc = Single((Ext)b * b - (4.0L * a) * c);
  if (disc <= 0.0f) return false;
  float t = Single((-(Ext)b - SquareRoot(disc)) / (2.0L * a));
  if (t < 0.0f) return false;
  Vec3 V = {Single((Ext)t * D.x), Single((Ext)t * D.y), Single((Ext)t * D.z)};
  float d2 = Single((Ext)V.x * V.x + (Ext)V.y * V.y + (Ext)V.z * V.z);
  if (d2 >= Hit.Dist2) return false;
  Hit.Object = const_cast<Sphere*>(&s);
  Hit.Dist2 = d2;
  Hit.Ray = V;
  Hit.Point = {Single((Ext)V.x + Start.x), Single((Ext)V.y + Start.y), Single((Ext)V.z + Start.z)};
  Hit.Normal = {Single((Ext)Hit.Point.x - C.x), Single((Ext)Hit.Point.y - C.y),
                Single((Ext)Hit.Point.z - C.z)};
  return true;
}

#endif
