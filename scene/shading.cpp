// The nearest-hit search under the per-ray budget, and the shading of a
// hit: light sources with shadow rays through transparent spheres, one
// mirror-reflected and one transmitted ray.
#include "platform/fpu.h"
#include "scene/color_word.h"
#include "scene/face_test.h"
#include "scene/float_order.h"
#include "scene/float_store.h"
#include "scene/light_buffer.h"
#include "scene/normalize.h"
#include "scene/scene.h"
#include "scene/segment_back.h"
#include "scene/sphere_test.h"
#include "scene/word_value.h"

namespace {

void StoreSquaredDistance(float& destination, const Vec3& P, const Vec3& Q) {
  Ext dx = (Ext)P.x - Q.x;
  Ext dy = (Ext)P.y - Q.y;
  Ext dz = (Ext)P.z - Q.z;
  StoreSingle(destination, dx * dx + dy * dy + dz * dz);
}

}  // namespace

bool Scene::FindHit(const Vec3& Start, const Vec3& Target, const Light* Exclude1,
                    const Light* Exclude2, HitRecord& Hit) {
  return FindHitAmong(Start, Target, Exclude1, Exclude2, AllObjects, Hit);
}

namespace {

// The search's state: its segment, made when the first object is tried
// unless the caller has made it, and what it has found.
struct Search {
  const Vec3& Start;
  const Vec3& Target;
  HitRecord& Hit;
  const Segment* prepared;
  Segment made;
  bool found;
  bool pending;  // a sphere's hit waits for its point and normal

  // The segment is left unmade: Try makes it if the search needs it.
  Search(const Vec3& start, const Vec3& target, HitRecord& hit, const Segment* given)
      : Start(start), Target(target), Hit(hit), prepared(given), found(false), pending(false) {}

  // One object's test; cached, when not null, is its c from Start.
  __attribute__((always_inline)) void Try(Light* o, const float* cached) {
    if (!prepared) {
      made.Prepare(Start, Target);
      prepared = &made;
    }
    if (o->IsSphere) {
      if (SphereTest(*o, *prepared, Hit, cached)) found = pending = true;
    } else if (o->IntersectSegment(*prepared, Hit)) {
      found = true;
      pending = false;
    }
  }
};

}  // namespace

bool Scene::FindHitAmong(const Vec3& Start, const Vec3& Target, const Light* Exclude1,
                         const Light* Exclude2, ObjectMask Candidates, HitRecord& Hit,
                         const float* StartTerms, const Segment* Prepared) {
  if (Depth > MaxDepth) return false;
  Depth = Depth + 1;
  Search search(Start, Target, Hit, Prepared);
  if (const LightBuffer* table = Shadows) {
    // While Render runs, the buffer's table of the first sixteen objects:
    // only the candidates are visited, in the list's order, then every
    // object past them.
    ObjectMask left = (ObjectMask)(Candidates & table->Present);
    for (int16_t i = 0; left; ++i, left = (ObjectMask)(left >> 1)) {
      if ((left & 1) == 0) continue;
      Light* o = table->Object[i];
      if (o == Exclude1 || o == Exclude2) continue;
      search.Try(o, StartTerms ? StartTerms + i : nullptr);
    }
    for (Light* o = table->Beyond; o; o = o->Next) {
      if (o == Exclude1 || o == Exclude2) continue;
      search.Try(o, nullptr);
    }
  } else {
    ObjectMask bit = 1;              // 0 past the sixteenth object: tried always
    const float* term = StartTerms;  // the current object's c, or null
    for (Light* o = Objects; o; o = o->Next, bit = (ObjectMask)(bit << 1)) {
      if (term && bit == 0) term = nullptr;
      const float* cached = term;
      if (term) ++term;
      if (bit != 0 && (Candidates & bit) == 0) continue;
      if (o == Exclude1 || o == Exclude2) continue;
      search.Try(o, cached);
    }
  }
  if (search.pending) CompleteHit(*search.prepared, Hit);
  return search.found;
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
  const Vec3& N = Hit.Normal;
  // A point that plainly faces away from the source gets nothing from it
  // (see scene/face_test.h for why cos below is then <= 0).
  if (FacesAway(L, N)) return;
  // |L|^2 as Normalize sums it: for the length and the first shadow
  // search's a.
  Ext lengthSquared = ProductSum(L.x, L.x, L.y, L.y, L.z, L.z);
  // The first shadow search runs from P to the hit point: its segment is
  // -L before L is normalized.
  Segment first;
  PrepareBack(first, P, Hit.Point, L, lengthSquared);
  NormalizeSquared(L, lengthSquared);
  // Dot(L, Hit.Normal), rounded straight into cos.
  float cos;
  StoreSingle(cos, ProductSum(L.x, N.x, L.y, N.y, L.z, N.z));
  if (NotAboveZeroAt(cos)) return;
  // The source's colour as singles, made only once an occluder tints it:
  // a colour word converts exactly, so the untinted sums read the words.
  float fr, fg, fb;
  bool tinted = false;
  HitRecord H;
  H.Object = Source;
  StoreSquaredDistance(H.Dist2, P, Hit.Point);
  // Only the first search runs from the source's centre: the candidates
  // and the prepared segment are for that one.
  const Segment* prepared = &first;
  while (FindHitAmong(P, Hit.Point, Hit.Object, H.Object, Candidates, H, SourceTerms, prepared)) {
    Candidates = AllObjects;
    SourceTerms = nullptr;
    prepared = nullptr;
    const Light* B = H.Object;
    const float& tr = B->Transparency;
    if (IsZeroAt(tr)) return;
    if (!tinted) {
      fr = Source->Color.red;
      fg = Source->Color.green;
      fb = Source->Color.blue;
      tinted = true;
    }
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
  if (tinted) {
    StoreSingle(Sum.red, (Ext)fr * c + Sum.red);
    StoreSingle(Sum.green, (Ext)fg * c + Sum.green);
    StoreSingle(Sum.blue, (Ext)fb * c + Sum.blue);
  } else {
    StoreSingle(Sum.red, WordTimes(Source->Color.red, c) + Sum.red);
    StoreSingle(Sum.green, WordTimes(Source->Color.green, c) + Sum.green);
    StoreSingle(Sum.blue, WordTimes(Source->Color.blue, c) + Sum.blue);
  }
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
  if (terms && terms->AllSources) {
    // The buffer lists every source in this order: no walk of the lists.
    for (int16_t slot = 0; slot < terms->Sources; ++slot) {
      Light* l = const_cast<Light*>(terms->Source[slot]);
      if (l == O) continue;
      IlluminateAmong(l, Hit, buffer ? buffer->Candidates[slot][shaded] : AllObjects, Sum,
                      terms->SourceTerms[slot]);
    }
  } else {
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
  }
  float k, r, g, b;
  StoreSingle(k, ((Ext)Sum.intensity + O->Brightness) * (1.0L - O->Transparency));
  StoreSingle(r, WordTimes(O->Color.red, k) + Sum.red);
  StoreSingle(g, WordTimes(O->Color.green, k) + Sum.green);
  StoreSingle(b, WordTimes(O->Color.blue, k) + Sum.blue);
  if (Depth < MaxDepth) {
    const float& m = O->Reflection;
    if (AboveZeroAt(m)) {
      Vec3 T;
      ReflectTarget(Hit, T);
      HitRecord R;
      R.Dist2 = SearchBound;
      if (FindHit(Hit.Point, T, O, nullptr, R)) {
        Shade(Hit.Point, R);
        StoreSingle(r, WordTimes(R.Color.red, m) + (1.0L - m) * r);
        StoreSingle(g, WordTimes(R.Color.green, m) + (1.0L - m) * g);
        StoreSingle(b, WordTimes(R.Color.blue, m) + (1.0L - m) * b);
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
        StoreSingle(r, WordTimes(X.Color.red, t) + (1.0L - t) * r);
        StoreSingle(g, WordTimes(X.Color.green, t) + (1.0L - t) * g);
        StoreSingle(b, WordTimes(X.Color.blue, t) + (1.0L - t) * b);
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
