// The light buffer leaves objects out of the first shadow search from a
// source. Here every shading with it is compared with the full shading, and
// shadow segments that graze the hull of the buffer are checked sphere by
// sphere: an object that the segment hits must be among the candidates.
#include "scene/light_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "app/builtin_scene.h"
#include "platform/fpu.h"
#include "scene/scene.h"
#include "scene/screen_boxes.h"

namespace {

struct Tally {
  long shaded = 0, covered = 0;
};

// Shades the primary ray of every pixel of a width x height image twice,
// with the buffer and without, and compares colour, record and budget.
void CheckEveryPixel(Scene& scene, int16_t width, int16_t height, Tally& tally) {
  static LightBuffer buffer;
  static ScreenBoxes boxes;
  buffer.Build(scene);
  boxes.Build(scene, width, height);
  for (int16_t row = 0; row < height; ++row) {
    ObjectMask rowCandidates = boxes.RowCandidates(row);
    for (int16_t column = 0; column < width; ++column) {
      ObjectMask candidates;
      boxes.Candidates(rowCandidates, column, candidates);
      Vec3 target = {(float)(column - width / 2), (float)(row - height / 2), 0.0f};
      HitRecord hit{};
      hit.Dist2 = SearchBound;
      scene.Depth = 1;
      scene.Shadows = nullptr;
      if (!scene.FindHit(scene.Eye, target, nullptr, nullptr, hit)) continue;
      HitRecord full = hit, culled = hit;
      uint16_t depth = scene.Depth;
      scene.Shade(scene.Eye, full);
      uint16_t fullDepth = scene.Depth;
      scene.Depth = depth;
      scene.Shadows = &buffer;
      scene.PixelCandidates = candidates;
      scene.PixelFloor = boxes.TransmittedFloor(scene.Eye);
      scene.Shade(scene.Eye, culled);
      scene.Shadows = nullptr;
      ++tally.shaded;
      ASSERT_EQ(0, std::memcmp(&full, &culled, sizeof full))
          << "pixel " << column << ", " << row << " of " << width << " x " << height;
      ASSERT_EQ(fullDepth, scene.Depth) << "pixel " << column << ", " << row;
    }
  }
  for (int16_t i = 0; i < LightBuffer::MaxShaded; ++i) {
    for (int16_t j = 0; j < buffer.Sources; ++j) {
      if (buffer.Candidates[j][i] != AllObjects) ++tally.covered;
    }
  }
}

TEST(LightBuffer, EveryShadingOfTheBuiltInSceneAtManySizes) {
  static BuiltinScene built;
  built.Build();
  const int16_t sizes[][2] = {{640, 480}, {320, 200}, {161, 121}, {64, 48}, {1, 1}};
  for (const auto& size : sizes) {
    Tally tally;
    CheckEveryPixel(built.World, size[0], size[1], tally);
    if (HasFatalFailure()) return;
    // The buffer does its work: some sources leave objects out.
    EXPECT_GT(tally.covered, 4);
  }
}

// Scenes with as many sources as the buffer lists and one more: the
// shading walks the buffer's list of sources, or the scene's lists once
// they do not fit, and gives what the full shading gives either way.
TEST(LightBuffer, AsManySourcesAsItHoldsAndOneMore) {
  for (int extra = 0; extra < 2; ++extra) {
    static Scene scene;
    static Light lamps[LightBuffer::MaxSources];
    static Sphere spheres[5];
    scene = Scene{};
    scene.Init();
    scene.Eye = {0, 0, -700};
    // Five spheres, two of them lit from within; lamps fill up the rest.
    int16_t lampCount = (int16_t)(LightBuffer::MaxSources - 2 + extra);
    for (int16_t i = 0; i < lampCount; ++i) {
      lamps[i] = Light{};
      lamps[i].Init(scene);
      lamps[i].Center = {(float)(150 * i - 500), (float)(-300 + 40 * i), (float)(-400 + 90 * i)};
      lamps[i].Brightness = 0.25f;
      lamps[i].Color = {(uint16_t)(30 * i), 255, (uint16_t)(255 - 30 * i)};
    }
    for (int16_t i = 0; i < 5; ++i) {
      Sphere& s = spheres[i];
      s = Sphere{};
      s.Init(scene);
      s.Center = {(float)(120 * i - 240), (float)(i % 2 ? 60 : -60), (float)(40 * i)};
      s.Radius = 70;
      s.Color = {255, (uint16_t)(50 * i), 90};
      s.Brightness = i < 2 ? 0.5f : 0.0f;
      s.Transparency = i == 2 ? 0.5f : 0.0f;
      s.Reflection = i == 3 ? 0.5f : 0.0f;
    }
    static LightBuffer listed;
    listed.Build(scene);
    ASSERT_EQ(listed.AllSources, extra == 0);
    ASSERT_EQ(listed.Sources, (int16_t)(LightBuffer::MaxSources + 0));
    Tally tally;
    CheckEveryPixel(scene, 80, 60, tally);
    if (HasFatalFailure()) return;
    EXPECT_GT(tally.shaded, 1000);
  }
}

float Pick(std::mt19937& random, float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(random);
}

struct Unit {
  Ext x, y, z;
};

Unit RandomUnit(std::mt19937& random) {
  for (;;) {
    Ext x = Pick(random, -1, 1), y = Pick(random, -1, 1), z = Pick(random, -1, 1);
    Ext n = SquareRoot(x * x + y * y + z * z);
    if (n > 0.1L && n <= 1.0L) return {x / n, y / n, z / n};
  }
}

// A source, a shaded sphere O and a sphere K that grazes a line of the cone
// from the source around O, at a distance within a few roundings of its
// radius: the segment from the source to O's point of tangency may or may
// not hit K, and when it does, K must be a candidate.
TEST(LightBuffer, RandomScenesSegmentsAtTheHullEdges) {
  std::mt19937 random(20270103);
  long hits = 0, culled = 0, checked = 0;
  for (int n = 0; n < 200000; ++n) {
    static Scene scene;
    static Light lamp;
    static Sphere o, k;
    scene.Init();
    lamp.Init(scene);
    k.Init(scene);
    o.Init(scene);  // the head of Objects: index 0; K is index 1
    Ext scale = std::pow(10.0L, (Ext)Pick(random, 0, 4));
    lamp.Center = {Pick(random, -1, 1) * (float)scale, Pick(random, -1, 1) * (float)scale,
                   Pick(random, -1, 1) * (float)scale};
    Unit toO = RandomUnit(random);
    Ext l0 = scale * Pick(random, 0.5f, 4.0f);
    o.Radius = Single(l0 * Pick(random, 0.01f, 0.9f));
    o.Center = {Single(lamp.Center.x + l0 * toO.x), Single(lamp.Center.y + l0 * toO.y),
                Single(lamp.Center.z + l0 * toO.z)};
    // The exact tangent point T of a line from the source, and the sphere's
    // outward normal there, which is square to that line.
    Ext ux = (Ext)o.Center.x - lamp.Center.x, uy = (Ext)o.Center.y - lamp.Center.y,
        uz = (Ext)o.Center.z - lamp.Center.z;
    Ext l = SquareRoot(ux * ux + uy * uy + uz * uz);
    ux /= l, uy /= l, uz /= l;
    Unit side = RandomUnit(random);
    Ext along = side.x * ux + side.y * uy + side.z * uz;
    Ext px = side.x - along * ux, py = side.y - along * uy, pz = side.z - along * uz;
    Ext pn = SquareRoot(px * px + py * py + pz * pz);
    if (pn < 0.1L) continue;
    px /= pn, py /= pn, pz /= pn;
    Ext r = o.Radius, cosine = r / l, sine = SquareRoot(1 - cosine * cosine);
    Ext nx = -cosine * ux + sine * px, ny = -cosine * uy + sine * py, nz = -cosine * uz + sine * pz;
    Vec3 q = {Single(o.Center.x + r * nx), Single(o.Center.y + r * ny),
              Single(o.Center.z + r * nz)};
    // K beside the line from the source to T, touching it within a few
    // roundings, or farther out by up to twice the buffer's margin.
    Ext tau = Pick(random, 0.05f, 0.95f);
    Ext kr = l * Pick(random, 0.001f, 0.5f);
    Ext slack = random() % 4 == 0 ? (Ext)Pick(random, 0, 2) * 0x1p-8L * 4 * l
                                  : (Ext)Pick(random, -16, 16) * 0x1p-22L * (l + kr);
    Ext bx = lamp.Center.x + tau * ((Ext)q.x - lamp.Center.x);
    Ext by = lamp.Center.y + tau * ((Ext)q.y - lamp.Center.y);
    Ext bz = lamp.Center.z + tau * ((Ext)q.z - lamp.Center.z);
    k.Radius = Single(kr);
    k.Center = {Single(bx + (kr + slack) * nx), Single(by + (kr + slack) * ny),
                Single(bz + (kr + slack) * nz)};
    static LightBuffer buffer;
    buffer.Build(scene);
    ASSERT_EQ(buffer.Source[0], &lamp);
    // The point's normal length as Shade sees it.
    Vec3 normal = {Single((Ext)q.x - o.Center.x), Single((Ext)q.y - o.Center.y),
                   Single((Ext)q.z - o.Center.z)};
    float len = NormalizeLength(normal);
    if (!(len <= buffer.Reach[0])) continue;
    ++checked;
    bool candidate = (buffer.Candidates[0][0] & 2) != 0;
    if (!candidate) ++culled;
    HitRecord h{};
    Ext dx = (Ext)lamp.Center.x - q.x, dy = (Ext)lamp.Center.y - q.y, dz = (Ext)lamp.Center.z - q.z;
    h.Dist2 = Single(dx * dx + dy * dy + dz * dz);
    if (k.Intersect(lamp.Center, q, h)) {
      ++hits;
      ASSERT_TRUE(candidate) << "the culled search differs from the full search: scene " << n;
    }
  }
  // The segments are near enough to be hit, and far enough to be culled.
  EXPECT_GT(hits, checked / 20);
  EXPECT_GT(culled, checked / 20);
}

}  // namespace

namespace {

// A transparent sphere whose near surface passes within a hair of an eye
// far from the origin, and a second sphere off to the side: the hit points
// lie so near the eye that their transmitted rays scatter far beyond the
// pixels' directions. Shading with the pixel's screen boxes for the
// transmitted search must still give what the full search gives.
TEST(TransmittedBoxes, HitsNearTheEyeTakeTheFullSearch) {
  std::mt19937 random(20270104);
  long differentDirections = 0, sideHits = 0;
  for (int n = 0; n < 300; ++n) {
    static Scene scene;
    static Light lamp;
    static Sphere o, k;
    scene.Init();
    lamp.Init(scene);
    k.Init(scene);
    o.Init(scene);
    // The eye off the axis too, so that every coordinate of a hit point
    // is rounded on the eye's coarse grid.
    float z = std::pow(10.0f, Pick(random, 4, 6));
    scene.Eye = {z * Pick(random, -1, 1), z * Pick(random, -1, 1), -z};
    const Vec3& e = scene.Eye;
    Ext el = SquareRoot((Ext)e.x * e.x + (Ext)e.y * e.y + (Ext)e.z * e.z);
    Ext ux = -e.x / el, uy = -e.y / el, uz = -e.z / el;  // towards the image's centre
    o.Radius = Pick(random, 1, 100);
    Ext reach = o.Radius + Pick(random, 0.001f, 0.1f);
    o.Center = {Single(e.x + reach * ux), Single(e.y + reach * uy), Single(e.z + reach * uz)};
    o.Transparency = 0.5f;
    k.Radius = o.Radius * Pick(random, 0.2f, 1.0f);
    // Far enough ahead to have boxes, off to the side of every pixel's ray.
    Unit across = RandomUnit(random);
    Ext along = across.x * ux + across.y * uy + across.z * uz;
    Ext px = across.x - along * ux, py = across.y - along * uy, pz = across.z - along * uz;
    Ext pn = SquareRoot(px * px + py * py + pz * pz);
    if (pn < 0.1L) continue;
    Ext ahead = k.Radius * Pick(random, 1.5f, 4.0f), side = ahead * Pick(random, 0.3f, 1.5f) / pn;
    k.Center = {Single(e.x + ahead * ux + side * px), Single(e.y + ahead * uy + side * py),
                Single(e.z + ahead * uz + side * pz)};
    lamp.Center = {Single(2.0L * e.x), Single(2.0L * e.y), Single(2.0L * e.z)};
    const int16_t width = 16, height = 12;
    static ScreenBoxes boxes;
    static LightBuffer buffer;
    boxes.Build(scene, width, height);
    buffer.Build(scene);
    for (int16_t row = 0; row < height; ++row) {
      ObjectMask rowCandidates = boxes.RowCandidates(row);
      for (int16_t column = 0; column < width; ++column) {
        ObjectMask candidates;
        boxes.Candidates(rowCandidates, column, candidates);
        Vec3 target = {(float)(column - width / 2), (float)(row - height / 2), 0.0f};
        HitRecord hit{};
        hit.Dist2 = SearchBound;
        scene.Depth = 1;
        scene.Shadows = nullptr;
        if (!scene.FindHitAmong(scene.Eye, target, nullptr, nullptr, candidates, hit)) continue;
        if (hit.Object != &o) continue;
        HitRecord full = hit, culled = hit;
        uint16_t depth = scene.Depth;
        scene.Shade(scene.Eye, full);
        uint16_t fullDepth = scene.Depth;
        scene.Depth = depth;
        scene.Shadows = &buffer;
        scene.PixelCandidates = candidates;
        scene.PixelFloor = boxes.TransmittedFloor(scene.Eye);
        scene.Shade(scene.Eye, culled);
        scene.Shadows = nullptr;
        ASSERT_EQ(0, std::memcmp(&full, &culled, sizeof full))
            << "the culled search differs from the full search: scene " << n << ", pixel " << column
            << ", " << row;
        ASSERT_EQ(fullDepth, scene.Depth);
        // The transmitted ray's direction, far from the pixel's.
        Ext dx = (Ext)hit.Point.x - e.x, dz = (Ext)hit.Point.z - e.z;
        Ext tx = (Ext)target.x - e.x, tz = (Ext)target.z - e.z;
        if (std::fabs((double)(dx / dz - tx / tz)) > 0.01) ++differentDirections;
        if ((candidates & 2) == 0) {
          // K is outside the pixel's boxes: does the transmitted ray hit it?
          HitRecord x{};
          x.Dist2 = SearchBound;
          if (k.Intersect(scene.Eye, hit.Point, x)) ++sideHits;
        }
      }
    }
  }
  // The scenes do what they are for.
  EXPECT_GT(differentDirections, 100);
  EXPECT_GT(sideHits, 10);
}

}  // namespace
