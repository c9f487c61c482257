// The nearest-hit search under the per-ray budget, and the shading of a
// hit: light sources with shadow rays through transparent spheres, one
// mirror-reflected and one transmitted ray.
#include "platform/fpu.h"
#include "scene/float_order.h"
#include "scene/float_store.h"
#include "scene/light_buffer.h"
#include "scene/scene.h"
#include "scene/sphere_test.h"

namespace {

const float ColorCeiling = 255.0f;

void StoreSquaredDistance(float& destination, const Vec3& P, const Vec3& Q) {
  Ext dx = (Ext)P.x - Q.x;
  Ext dy = (Ext)P.y - Q.y;
  Ext dz = (Ext)P.z - Q.z;
  StoreSingle(destination, dx * dx + dy * dy + dz * dz);
}

// Clamped to 0 below as well: only a negative brightness or a transparency
// above 1 could give such a channel.
uint16_t ColorWord(float c) {
  if (c > ColorCeiling) c = ColorCeiling;
  if (c < 0.0f) c = 0.0f;
  return (uint16_t)RoundEven(c);
}

}  // namespace

bool Scene::FindHit(const Vec3& Start, const Vec3& Target, const Light* Exclude1,
                    const Light* Exclude2, HitRecord& Hit) {
  return FindHitAmong(Start, Target, Exclude1, Exclude2, AllObjects, Hit);
}

bool Scene::FindHitAmong(const Vec3& Start, const Vec3& Target, const Light* Exclude1,
                         const Light* Exclude2, ObjectMask Candidates, HitRecord& Hit,
                         const float* StartTerms) {
  if (Depth > MaxDepth) return false;
  Depth = Depth + 1;
  // Every sphere sees the same direction and squared length: made once,
  // when the first object is tried.
  Segment segment;
  bool prepared = false;
  bool found = false;
  bool pending = false;            // a sphere's hit waits for its point and normal
  ObjectMask bit = 1;              // 0 past the sixteenth object: tried always
  const float* term = StartTerms;  // the current object's c, or null
  for (Light* o = Objects; o; o = o->Next, bit = (ObjectMask)(bit << 1)) {
    if (term && bit == 0) term = nullptr;
    const float* cached = term;
    if (term) ++term;
    if (bit != 0 && (Candidates & bit) == 0) continue;
    if (o == Exclude1 || o == Exclude2) continue;
    if (!prepared) {
      segment.Prepare(Start, Target);
      prepared = true;
    }
    if (o->IsSphere) {
      if (SphereTest(*o, segment, Hit, cached)) found = pending = true;
    } else if (o->IntersectSegment(segment, Hit)) {
      found = true;
      pending = false;
    }
  }
  if (pending) CompleteHit(segment, Hit);
  return found;
}

void Scene::Illuminate(Light* Source, const HitRecord& Hit, LightSum& Sum) {
  IlluminateAmong(Source, Hit, AllObjects, Sum);
}

void Scene::IlluminateAmong(Light* Source, const HitRecord& Hit, ObjectMask Candidates,
                            LightSum& Sum, const float* SourceTerms) {
  // The brightness on its way: the source's own until an occluder scales
  // it (read where it is kept, not copied through the x87).
  const float* s = &Source->Brightness;
  float scaled;
  if (IsZeroAt(*s)) return;
  Vec3 P = Source->Center;
  Vec3 L;
  StoreSingle(L.x, (Ext)P.x - Hit.Point.x);
  StoreSingle(L.y, (Ext)P.y - Hit.Point.y);
  StoreSingle(L.z, (Ext)P.z - Hit.Point.z);
  Normalize(L);
  // Dot(L, Hit.Normal), rounded straight into cos.
  float cos;
  StoreSingle(cos, (Ext)L.x * Hit.Normal.x + (Ext)L.y * Hit.Normal.y + (Ext)L.z * Hit.Normal.z);
  if (NotAboveZeroAt(cos)) return;
  float fr = Source->Color.red;
  float fg = Source->Color.green;
  float fb = Source->Color.blue;
  HitRecord H;
  H.Object = Source;
  StoreSquaredDistance(H.Dist2, P, Hit.Point);
  // Only the first search runs from the source's centre: the candidates
  // are for that one.
  while (FindHitAmong(P, Hit.Point, Hit.Object, H.Object, Candidates, H, SourceTerms)) {
    Candidates = AllObjects;
    SourceTerms = nullptr;
    const Light* B = H.Object;
    const float& tr = B->Transparency;
    if (IsZeroAt(tr)) return;
    StoreSingle(fr, (Ext)fr * *s + (Ext)B->Color.red * tr);
    StoreSingle(fg, (Ext)fg * *s + (Ext)B->Color.green * tr);
    StoreSingle(fb, (Ext)fb * *s + (Ext)B->Color.blue * tr);
    StoreSingle(scaled, (Ext)*s * tr);
    s = &scaled;
    P = H.Point;
    StoreSquaredDistance(H.Dist2, P, Hit.Point);
  }
  float c;
  StoreSingle(c, (Ext)*s * cos);
  StoreSingle(Sum.intensity, (Ext)Sum.intensity + c);
  StoreSingle(Sum.red, (Ext)fr * c + Sum.red);
  StoreSingle(Sum.green, (Ext)fg * c + Sum.green);
  StoreSingle(Sum.blue, (Ext)fb * c + Sum.blue);
}

void Scene::Shade(const Vec3& Start, HitRecord& Hit) {
  const Light* O = Hit.Object;
  float len = NormalizeLength(Hit.Normal);
  LightSum Sum = {0.0f, 0.0f, 0.0f, 0.0f};
  // The light buffer's row of O, when O's point lies within its reach.
  const LightBuffer* buffer = Shadows;
  const LightBuffer* terms = Shadows;  // the starts' c, whatever the point
  int16_t shaded = 0;
  if (buffer) {
    for (const Light* o = Objects; o != O && shaded < LightBuffer::MaxShaded; o = o->Next) ++shaded;
    if (shaded >= LightBuffer::MaxShaded || !NotBelow(buffer->Reach[shaded], len)) buffer = nullptr;
  }
  int16_t slot = 0;
  for (Light* l = Lights; l; l = l->Next, ++slot) {
    ObjectMask among = AllObjects;
    const float* from = nullptr;
    if (terms && slot < terms->Sources && terms->Source[slot] == l) {
      from = terms->SourceTerms[slot];
      if (buffer) among = buffer->Candidates[slot][shaded];
    }
    IlluminateAmong(l, Hit, among, Sum, from);
  }
  for (Light* o = Objects; o; o = o->Next) {
    // A source of brightness 0 adds nothing and searches nothing.
    if (IsZeroAt(o->Brightness)) continue;
    ObjectMask among = AllObjects;
    const float* from = nullptr;
    if (terms && slot < terms->Sources && terms->Source[slot] == o) {
      from = terms->SourceTerms[slot];
      if (buffer) among = buffer->Candidates[slot][shaded];
    }
    ++slot;
    if (o != O) IlluminateAmong(o, Hit, among, Sum, from);
  }
  float k, r, g, b;
  StoreSingle(k, ((Ext)Sum.intensity + O->Brightness) * (1.0L - O->Transparency));
  StoreSingle(r, (Ext)O->Color.red * k + Sum.red);
  StoreSingle(g, (Ext)O->Color.green * k + Sum.green);
  StoreSingle(b, (Ext)O->Color.blue * k + Sum.blue);
  if (Depth < MaxDepth) {
    const float& m = O->Reflection;
    if (AboveZeroAt(m)) {
      Vec3 T;
      ReflectTarget(Hit, T);
      HitRecord R;
      R.Dist2 = SearchBound;
      if (FindHit(Hit.Point, T, O, nullptr, R)) {
        Shade(Hit.Point, R);
        StoreSingle(r, (Ext)R.Color.red * m + (1.0L - m) * r);
        StoreSingle(g, (Ext)R.Color.green * m + (1.0L - m) * g);
        StoreSingle(b, (Ext)R.Color.blue * m + (1.0L - m) * b);
      }
    }
    const float& t = O->Transparency;
    if (AboveZeroAt(t)) {
      HitRecord X;
      X.Dist2 = SearchBound;
      // From the eye, the eye's c of every object is made already, and the
      // pixel's screen boxes hold for a hit not too near the eye (see
      // scene/screen_boxes.cpp, "Transmitted rays").
      const float* from = nullptr;
      ObjectMask among = AllObjects;
      if (terms && &Start == &Eye) {
        from = terms->EyeTerms;
        if (NotBelow(Hit.Dist2, PixelFloor)) among = PixelCandidates;
      }
      if (FindHitAmong(Start, Hit.Point, O, nullptr, among, X, from)) {
        Shade(Start, X);
        StoreSingle(r, (Ext)X.Color.red * t + (1.0L - t) * r);
        StoreSingle(g, (Ext)X.Color.green * t + (1.0L - t) * g);
        StoreSingle(b, (Ext)X.Color.blue * t + (1.0L - t) * b);
      } else {
        StoreSingle(r, (Ext)Background.red * t + r);
        StoreSingle(g, (Ext)Background.green * t + g);
        StoreSingle(b, (Ext)Background.blue * t + b);
      }
    }
  }
  Hit.Color.red = ColorWord(r);
  Hit.Color.green = ColorWord(g);
  Hit.Color.blue = ColorWord(b);
}
