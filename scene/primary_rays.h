// The primary segments of a picture, from the eye to (x, y, 0) for the
// pixels, exactly as Segment::Prepare makes them: D's z is the same for
// the whole picture, its y for a row and its x for a column, so each is
// made once; only a is made per pixel, summed as Prepare sums it (the
// square of a single is exact in a double, so the row's and the picture's
// squares lose nothing there). An eye that is not finite, or a picture
// wider than the column table, takes Prepare for each pixel.
#ifndef GLINTO_SCENE_PRIMARY_RAYS_H
#define GLINTO_SCENE_PRIMARY_RAYS_H

#include <stdint.h>

#include "platform/fpu.h"
#include "scene/float_order.h"
#include "scene/float_store.h"
#include "scene/scene.h"

struct PrimaryRays {
  static const int16_t MaxColumns = 640;

  // Pixel (column, row) looks at ((column - CenterX), (row - CenterY), 0).
  void Begin(const Vec3& Eye, int16_t Width, int16_t CenterX) {
    ByTable = FiniteAt(Eye.x) && FiniteAt(Eye.y) && FiniteAt(Eye.z) && Width <= MaxColumns;
    S.Start = &Eye;
    S.StartTerms = nullptr;
    if (!ByTable) return;
    StoreSingle(S.D.z, (Ext)0.0f - Eye.z);
    z2 = (Ext)S.D.z * S.D.z;
    for (int16_t column = 0; column < Width; ++column) {
      StoreSingle(ColumnDx[column], (Ext)(float)(column - CenterX) - Eye.x);
    }
  }
  // TargetY is the row's (row - CenterY).
  void Row(float TargetY) {
    if (!ByTable) return;
    StoreSingle(S.D.y, (Ext)TargetY - S.Start->y);
    y2 = (Ext)S.D.y * S.D.y;
  }
  // The segment of a column of the row, or null where Prepare makes it.
  const Segment* At(int16_t column) {
    if (!ByTable) return nullptr;
    S.D.x = ColumnDx[column];
    StoreSingle(S.A, (Ext)S.D.x * S.D.x + y2 + z2);
    if (IsZero(S.A)) S.A = 0.001f;
    S.ModerateA = FloatBits(S.A) < 0x5F800000u;
    return &S;
  }

  bool ByTable;
  Segment S;
  double y2, z2;
  float ColumnDx[MaxColumns];

 private:
  static bool FiniteAt(const float& v) { return (BitsAt(v) & 0x7F800000u) != 0x7F800000u; }
};

#endif
