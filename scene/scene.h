// The scene model: the eye, the background, the light and object lists,
// the per-ray search budget, and the ray geometry and shading on them.
//
// A ray is always a segment given by two points: it starts at Start and
// runs through Target, which sets only its direction and the scale of t.
// How far a search reaches is the Dist2 bound of the HitRecord.
#ifndef GLINTO_SCENE_SCENE_H
#define GLINTO_SCENE_SCENE_H

#include <stdint.h>

#include "scene/vec.h"

class Screen;
class Light;
struct LightBuffer;

struct HitRecord {
  Light* Object;  // the sphere hit; meaningful only after a reported hit
  float Dist2;    // bound on entry; squared distance of the hit after one
  Rgb Color;      // written by Shade
  Vec3 Ray;       // Start to the hit point, t * D
  Vec3 Point;     // the hit point
  Vec3 Normal;    // Point - Center as Intersect writes it; unit after Shade
};

// Light gathered at one hit: coloured sums and plain intensity.
struct LightSum {
  float red, green, blue, intensity;
};

// The second point of the mirror-reflected segment from Hit.Point, whose
// unit normal is Hit.Normal.
void ReflectTarget(const HitRecord& Hit, Vec3& Target);

// A segment as every sphere test of one search sees it: its start, the
// direction D = Target - Start and D's squared length A (0.001 when D is
// zero), rounded as the test rounds them. A search prepares it once for
// all the spheres it tries.
struct Segment {
  const Vec3* Start;
  Vec3 D;
  float A;
  bool ModerateA;  // A below 2^64 (and not NaN)
  // c of the sphere test for each of the first sixteen objects from this
  // start, made once for a start that many searches share; or null.
  const float* StartTerms;

  void Prepare(const Vec3& Start, const Vec3& Target);
};

// Objects that a search tries, by their place in the Objects list from the
// head: bit i for object i. The objects past the sixteenth are always tried.
typedef uint16_t ObjectMask;
const ObjectMask AllObjects = 0xFFFF;

// The highest value of Depth at which a search still runs.
const uint16_t MaxDepth = 10;
// The squared distance a search starts from: a hit must be nearer.
const float SearchBound = 1e7f;

struct Scene {
  Vec3 Eye;
  Rgb Background;
  Light* Lights;   // head of the light list
  Light* Objects;  // head of the object list
  uint16_t Depth;  // searches made for the current primary ray
  // The shadow searches' candidates while Render runs; null otherwise.
  const LightBuffer* Shadows;
  // While Render runs: the screen boxes' candidates of the current pixel,
  // and the least squared distance from the eye of a hit whose transmitted
  // search they hold for.
  ObjectMask PixelCandidates;
  float PixelFloor;

  void Init();

  // Nearest hit of the segment on the Objects list, skipping the two
  // excluded objects, under the Depth budget. True when Hit was replaced.
  bool FindHit(const Vec3& Start, const Vec3& Target, const Light* Exclude1, const Light* Exclude2,
               HitRecord& Hit);
  // The same search trying only the objects in Candidates: the same result,
  // record and budget whenever every object left out would not have been
  // hit (the screen boxes of the primary rays prove that).
  // StartTerms, when given, holds c of the first sixteen objects' tests
  // from Start, as the test would make them; Prepared, when given, is the
  // segment from Start through Target exactly as Segment::Prepare makes it.
  bool FindHitAmong(const Vec3& Start, const Vec3& Target, const Light* Exclude1,
                    const Light* Exclude2, ObjectMask Candidates, HitRecord& Hit,
                    const float* StartTerms = nullptr, const Segment* Prepared = nullptr);
  // Colours a hit found on a segment from Start; writes Hit.Color and
  // normalizes Hit.Normal.
  void Shade(const Vec3& Start, HitRecord& Hit);
  // Adds the light of Source at Hit.Point, through transparent occluders;
  // Hit.Normal as Shade leaves it, of unit length or zero.
  void Illuminate(Light* Source, const HitRecord& Hit, LightSum& Sum);
  // The same, the first shadow search trying only Candidates: the same
  // result whenever every object left out misses that search.
  void IlluminateAmong(Light* Source, const HitRecord& Hit, ObjectMask Candidates, LightSum& Sum,
                       const float* SourceTerms = nullptr);

  // Traces the whole image in four interlaced passes of rows.
  void Render(Screen& screen);
  // The top view: axes, field of view and every object's marker.
  void DrawPlan(Screen& screen);
  // The path of the primary ray through the image-plane point (x, 0, 0).
  void DiagramRay(Screen& screen, int16_t x);
};

// A point light; the base of every scene object.
class Light {
 public:
  Light* Next;
  Vec3 Center;
  float Radius;
  Rgb Color;
  float Brightness;
  float Transparency;
  float Reflection;
  // Set by Sphere::Init: the search runs the sphere test in line.
  bool IsSphere;

  // Links the light at the head of scene.Lights and sets its defaults.
  void Init(Scene& scene);

  // Records a hit strictly nearer than Hit.Dist2 and returns true; a point
  // light is never hit.
  virtual bool Intersect(const Vec3& Start, const Vec3& Target, HitRecord& Hit);
  // Intersect on a prepared segment; Intersect is this on Segment::Prepare.
  virtual bool IntersectSegment(const Segment& S, HitRecord& Hit);
  // Draws the object's cross and circle on the plan view.
  virtual void DrawMarker(Screen& screen);
};

class Sphere : public Light {
 public:
  // Links the sphere at the head of scene.Objects and sets its defaults.
  void Init(Scene& scene);

  bool IntersectSegment(const Segment& S, HitRecord& Hit) override;
};

#endif
