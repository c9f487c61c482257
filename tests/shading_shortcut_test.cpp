// The shading's shortcuts against the formulas as written: the colour word
// by integer rounding, the first shadow segment made from the light vector,
// and Illuminate with both, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/fpu.h"
#include "scene/color_word.h"
#include "scene/scene.h"
#include "scene/segment_back.h"
#include "scene/word_value.h"

namespace {

// The slow reference for ColorWord: clamp to 0..255, then round halves to even, so 126.5 gives 126
// and 300 gives 255. A NaN fails both comparisons and goes into RoundEven unclamped.
uint16_t WrittenColorWord(float c) {
  if (c > 255.0f) c = 255.0f;
  if (c < 0.0f) c = 0.0f;
  return (uint16_t)RoundEven(c);
}

float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Comparing patterns instead of values tells -0 from +0 and lets a NaN equal itself when sign and
// payload match.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

TEST(ColorWord, EveryHalfAndItsNeighboursAndTheSpecialValues) {
  const float specials[] = {0.0f,
                            -0.0f,
                            255.0f,
                            256.0f,
                            1e30f,
                            -1.0f,
                            -1e30f,
                            0.49999997f,
                            0.5f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(),
                            FromBits(0x7F800001u),
                            FromBits(0xFFFFFFFFu),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::min()};
  for (float c : specials) {
    // EXPECT lets the loop go on, so one run reports each special value that differs; the long
    // loops use ASSERT and stop at the first.
    EXPECT_EQ(WrittenColorWord(c), ColorWord(c)) << "pattern " << std::hex << Bits(c);
  }
  // Every n + 1/2 from 0 to 255, with the singles next to it.
  for (int n = 0; n <= 255; ++n) {
    // n + 0.5 is exact in a single throughout this range, so the pattern is a true tie and not a
    // rounded one.
    uint32_t half = Bits((float)n + 0.5f);
    // Neighbouring patterns of positive singles are neighbouring values: three just below the tie,
    // the tie, three just above. For n = 255 all seven lie above 255 and test the clamp instead.
    for (uint32_t u = half - 3; u <= half + 3; ++u) {
      float c = FromBits(u);
      ASSERT_EQ(WrittenColorWord(c), ColorWord(c)) << c;
    }
  }
}

TEST(ColorWord, ASweepOfEveryExponentAndSign) {
  // Every 61st pattern of all 2^32: each exponent, both signs, NaNs too.
  for (uint64_t u = 0; u <= 0xFFFFFFFFull; u += 61) {
    float c = FromBits((uint32_t)u);
    ASSERT_EQ(WrittenColorWord(c), ColorWord(c)) << "pattern " << std::hex << u;
  }
}

TEST(WordTimes, EveryWordGivesTheIntegerProduct) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> factor(-3.0f, 3.0f);
  for (uint32_t w = 0; w <= 0xFFFF; ++w) {
    for (int n = 0; n < 4; ++n) {
      // A plain single has 24 significant bits, and times a 16-bit word it fits exactly in the 64
      // of Ext, so no rounding would be tested. Dividing by 7, like 0.1L, fills the whole
      // significand.
      Ext x = n == 0 ? 0.1L : (Ext)factor(random) / 7.0L;
      Ext made = WordTimes((uint16_t)w, x), written = (Ext)w * x;
      // An x87 extended value occupies ten bytes; what follows in a long double is padding with no
      // defined content.
      ASSERT_EQ(0, std::memcmp(&made, &written, 10)) << "word " << w;
    }
  }
}

// D and A are compared by pattern, so a zero of the wrong sign counts as a difference.
bool SameSegment(const Segment& a, const Segment& b) {
  return a.Start == b.Start && Bits(a.D.x) == Bits(b.D.x) && Bits(a.D.y) == Bits(b.D.y) &&
         Bits(a.D.z) == Bits(b.D.z) && Bits(a.A) == Bits(b.A) && a.ModerateA == b.ModerateA &&
         a.StartTerms == b.StartTerms;
}

// What Illuminate makes before its first search: Back = From - Target
// rounded, and its squared length.
void CheckBack(const Vec3& from, const Vec3& target) {
  Vec3 back;
  back.x = Single((Ext)from.x - target.x);
  back.y = Single((Ext)from.y - target.y);
  back.z = Single((Ext)from.z - target.z);
  Ext lengthSquared = (Ext)back.x * back.x + (Ext)back.y * back.y + (Ext)back.z * back.z;
  // Both segments start uninitialised, so each way of preparing has to set all the fields that
  // SameSegment reads.
  Segment made, written;
  // Equal coordinates are the delicate case: 4 - 4 is +0 whichever way round it is taken, while
  // negating that result gives -0, which SameSegment tells apart.
  PrepareBack(made, from, target, back, lengthSquared);
  written.Prepare(from, target);
  ASSERT_TRUE(SameSegment(made, written))
      << "from " << from.x << ", " << from.y << ", " << from.z << " to " << target.x << ", "
      << target.y << ", " << target.z << ": D " << made.D.x << ", " << made.D.y << ", " << made.D.z
      << " against " << written.D.x << ", " << written.D.y << ", " << written.D.z;
}

TEST(SegmentBack, SignedZerosInfinitiesAndNaNs) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 1e-45f is the smallest subnormal, and 3e38 - (-3e38) overflows to infinity once rounded to
  // single.
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 3.5f, 1e-45f, -1e-45f, 3e38f, -3e38f, inf, nan};
  for (float a : values) {
    for (float b : values) {
      // The pair takes the x, y and z place in turn. The other coordinates are equal, far apart,
      // or zeros of opposite sign, where 0 - (-0) is +0 but -0 - 0 is -0.
      CheckBack({a, 1.0f, 2.0f}, {b, 1.0f, 2.0f});
      CheckBack({5.0f, a, -0.0f}, {-7.0f, b, 0.0f});
      CheckBack({0.0f, -0.0f, a}, {-0.0f, 0.0f, b});
      // An ASSERT inside CheckBack returns only from CheckBack, so the caller has to look for the
      // failure itself to stop.
      if (HasFatalFailure()) return;
    }
  }
  // Both ends the same point: a zero segment, a = 0.001.
  CheckBack({4.0f, -2.0f, 9.0f}, {4.0f, -2.0f, 9.0f});
}

TEST(SegmentBack, RandomPointsOfEveryScale) {
  std::mt19937 random(20270103);
  std::uniform_int_distribution<int> exponent(-40, 40);
  std::uniform_real_distribution<float> mantissa(-2.0f, 2.0f);
  auto pick = [&] { return std::ldexp(mantissa(random), exponent(random)); };
  for (int i = 0; i < 100000; ++i) {
    Vec3 from = {pick(), pick(), pick()};
    Vec3 target = {pick(), pick(), pick()};
    // Shared coordinates now and then, as a source level with the point.
    if (i % 7 == 0) target.y = from.y;
    CheckBack(from, target);
    if (HasFatalFailure()) return;
  }
}

// Illuminate as written: normalize, the cosine, the source's colour as
// singles, the shadow searches each preparing their own segment.
void WrittenIlluminate(Scene& scene, Light* Source, const HitRecord& Hit, LightSum& Sum) {
  // s is the strength still left on the way from the source; each transparent object met
  // multiplies it by its transparency. The early returns leave Sum untouched.
  float s = Source->Brightness;
  if (s == 0.0f) return;
  Vec3 P = Source->Center;
  Vec3 L;
  L.x = Single((Ext)P.x - Hit.Point.x);
  L.y = Single((Ext)P.y - Hit.Point.y);
  L.z = Single((Ext)P.z - Hit.Point.z);
  Normalize(L);
  float cos = Dot(L, Hit.Normal);
  if (cos <= 0.0f) return;
  float fr = Source->Color.red, fg = Source->Color.green, fb = Source->Color.blue;
  HitRecord H;
  H.Object = Source;
  auto squaredDistance = [](const Vec3& p, const Vec3& q) {
    Ext dx = (Ext)p.x - q.x, dy = (Ext)p.y - q.y, dz = (Ext)p.z - q.z;
    return Single(dx * dx + dy * dy + dz * dz);
  };
  // Dist2 bounds the search, so only objects nearer to P than the hit point can block. It is
  // measured from P and must be set again each time P moves.
  H.Dist2 = squaredDistance(P, Hit.Point);
  // The receiving object and the one the segment starts on are both left out of the search. After
  // a hit H.Object is the object just passed, so the next segment does not meet it again at its
  // own surface.
  while (scene.FindHit(P, Hit.Point, Hit.Object, H.Object, H)) {
    const Light* B = H.Object;
    float tr = B->Transparency;
    if (tr == 0.0f) return;
    // The channels use s as it was before this object, so s is updated after them. White light of
    // brightness 1 through a red object of transparency 0.5: fr = 255 + 127.5 = 382.5, fg = 255, s
    // = 0.5; with cos = 1 the sum gains 191.25 red and 127.5 green.
    fr = Single((Ext)fr * s + (Ext)B->Color.red * tr);
    fg = Single((Ext)fg * s + (Ext)B->Color.green * tr);
    fb = Single((Ext)fb * s + (Ext)B->Color.blue * tr);
    s = Single((Ext)s * tr);
    P = H.Point;
    H.Dist2 = squaredDistance(P, Hit.Point);
  }
  float c = Single((Ext)s * cos);
  Sum.intensity = Single((Ext)Sum.intensity + c);
  Sum.red = Single((Ext)fr * c + Sum.red);
  Sum.green = Single((Ext)fg * c + Sum.green);
  Sum.blue = Single((Ext)fb * c + Sum.blue);
}

// Random scenes of a lamp and spheres, some transparent and tinted; each
// hit of a random ray is lit by every source both ways.
TEST(IlluminateShortcut, RandomScenesGiveTheWrittenSums) {
  std::mt19937 random(2027);
  auto pick = [&](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(random);
  };
  long lit = 0, tinted = 0, compared = 0;
  for (int round = 0; round < 300; ++round) {
    static Scene scene;
    static Light lamp;
    static Sphere spheres[6];
    // The objects are static and linked into the scene's lists, so each round clears the scene
    // first and then initialises every object into it again.
    scene = Scene{};
    scene.Init();
    lamp = Light{};
    lamp.Init(scene);
    lamp.Center = {pick(-300, 300), pick(-300, 300), pick(-300, 300)};
    // Now and then the lamp on a sphere's centre plane or on a point.
    if (round % 5 == 0) lamp.Center.y = 0.0f;
    lamp.Brightness = pick(0.1f, 1.5f);
    // The cast truncates, so the upper bound is 256; with 255 the word 255 would hardly be drawn.
    lamp.Color = {(uint16_t)pick(0, 256), (uint16_t)pick(0, 256), (uint16_t)pick(0, 256)};
    for (Sphere& s : spheres) {
      s = Sphere{};
      s.Init(scene);
      s.Center = {pick(-200, 200), round % 5 == 0 ? 0.0f : pick(-200, 200), pick(-200, 200)};
      s.Radius = pick(10, 90);
      s.Color = {(uint16_t)pick(0, 256), (uint16_t)pick(0, 256), (uint16_t)pick(0, 256)};
      s.Transparency = pick(0, 1) < 0.5f ? pick(0, 1) : 0.0f;
      s.Brightness = pick(0, 1) < 0.2f ? pick(0, 1) : 0.0f;
    }
    for (int ray = 0; ray < 60; ++ray) {
      Vec3 eye = {pick(-500, 500), pick(-500, 500), -900};
      Vec3 target = {pick(-200, 200), pick(-200, 200), pick(-200, 200)};
      HitRecord hit{};
      hit.Dist2 = SearchBound;
      scene.Depth = 1;
      if (!scene.FindHit(eye, target, nullptr, nullptr, hit)) continue;
      // The cosine is a plain dot product with this normal, so it has to be of unit length before
      // either version runs.
      Normalize(hit.Normal);
      for (Light* source = scene.Lights; source; source = source->Next) {
        for (int on = 0; on < 2; ++on) {
          // Also the source's centre exactly on the hit point.
          Vec3 kept = source->Center;
          if (on) source->Center = hit.Point;
          // Starting from nonzero sums tests the rounding of the additions too, and an intensity
          // other than 4 afterwards shows that light arrived.
          LightSum made = {1.0f, 2.0f, 3.0f, 4.0f}, written = made;
          scene.Depth = 2;
          scene.Illuminate(source, hit, made);
          uint16_t madeDepth = scene.Depth;
          scene.Depth = 2;
          WrittenIlluminate(scene, source, hit, written);
          // Restored only after both versions have seen the moved centre, and before the
          // assertions, which may return.
          source->Center = kept;
          ++compared;
          if (made.intensity != 4.0f) ++lit;
          // One shadow search takes Depth from 2 to 3. A second runs only after an object with
          // nonzero transparency was passed, so more than 3 means light was filtered.
          if (scene.Depth > 3) ++tinted;
          ASSERT_EQ(0, std::memcmp(&made, &written, sizeof made)) << "round " << round;
          // Each search that is not refused adds one to Depth, so equal depths mean both versions
          // spent the same search budget.
          ASSERT_EQ(madeDepth, scene.Depth) << "round " << round;
        }
      }
      for (Sphere& s : spheres) {
        if (s.Brightness == 0.0f || &s == hit.Object) continue;
        LightSum made = {0, 0, 0, 0}, written = made;
        scene.Depth = 2;
        scene.Illuminate(&s, hit, made);
        uint16_t madeDepth = scene.Depth;
        scene.Depth = 2;
        WrittenIlluminate(scene, &s, hit, written);
        ++compared;
        ASSERT_EQ(0, std::memcmp(&made, &written, sizeof made)) << "round " << round;
        ASSERT_EQ(madeDepth, scene.Depth) << "round " << round;
      }
    }
  }
  // The cases that matter were met: lit points, and light through spheres.
  EXPECT_GT(compared, 10000);
  EXPECT_GT(lit, 1000);
  EXPECT_GT(tinted, 100);
}

// Lamps almost in the tangent plane of the hit point: L.N is a few
// roundings either side of 0, where the normalized cosine may come out
// positive although L.N is negative. Every such case must be lit exactly
// as written, and the cases must be met.
TEST(IlluminateShortcut, GrazingLightGivesTheWrittenSums) {
  std::mt19937 random(20270104);
  auto pick = [&](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(random);
  };
  static Scene scene;
  static Light lamp;
  static Sphere ball;
  scene = Scene{};
  scene.Init();
  lamp = Light{};
  lamp.Init(scene);
  lamp.Brightness = 1.0f;
  ball = Sphere{};
  ball.Init(scene);
  ball.Radius = 50;
  long flips = 0, lit = 0;
  for (int n = 0; n < 200000; ++n) {
    HitRecord hit{};
    // The scene holds just the lamp and this ball, and the shadow search leaves out both, so
    // nothing blocks and the cosine alone decides.
    hit.Object = &ball;
    hit.Point = {pick(-100, 100), pick(-100, 100), pick(-100, 100)};
    hit.Normal = {pick(-1, 1), pick(-1, 1), pick(-1, 1)};
    Normalize(hit.Normal);
    // A direction square to the normal, scaled, tilted by a hair.
    Vec3 side = {pick(-1, 1), pick(-1, 1), pick(-1, 1)};
    Ext along =
        (Ext)side.x * hit.Normal.x + (Ext)side.y * hit.Normal.y + (Ext)side.z * hit.Normal.z;
    Ext scale = std::ldexp(1.0L, (int)pick(0, 12));
    Ext tilt = (Ext)pick(-64, 64) * 0x1p-24L;
    // Taking (along - tilt) times the normal from side leaves tilt as the component along the
    // normal: with along = 0.5 and tilt = 2^-20, 2^-20 remains. Rounding the centre to single
    // shifts it again by a similar amount, to either side of 0.
    lamp.Center = {Single(hit.Point.x + scale * (side.x - (along - tilt) * hit.Normal.x)),
                   Single(hit.Point.y + scale * (side.y - (along - tilt) * hit.Normal.y)),
                   Single(hit.Point.z + scale * (side.z - (along - tilt) * hit.Normal.z))};
    Vec3 L = {Single((Ext)lamp.Center.x - hit.Point.x), Single((Ext)lamp.Center.y - hit.Point.y),
              Single((Ext)lamp.Center.z - hit.Point.z)};
    // Has to come before Normalize, which changes L in place: the sign wanted here is that of the
    // unnormalized product.
    Ext toward = (Ext)L.x * hit.Normal.x + (Ext)L.y * hit.Normal.y + (Ext)L.z * hit.Normal.z;
    Normalize(L);
    if (toward < 0 && Dot(L, hit.Normal) > 0.0f) ++flips;
    LightSum made = {0, 0, 0, 0}, written = made;
    scene.Depth = 2;
    scene.Illuminate(&lamp, hit, made);
    uint16_t madeDepth = scene.Depth;
    scene.Depth = 2;
    WrittenIlluminate(scene, &lamp, hit, written);
    if (written.intensity != 0.0f) ++lit;
    ASSERT_EQ(0, std::memcmp(&made, &written, sizeof made)) << "case " << n;
    ASSERT_EQ(madeDepth, scene.Depth) << "case " << n;
  }
  EXPECT_GT(flips, 10);
  EXPECT_GT(lit, 1000);
}

TEST(ProductSum, TheSumOfThreeProductsAsWritten) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {0.0f, -0.0f, 1.0f, -3.5f, 1e-45f, 1e-30f, 3e38f, -3e38f, inf, -inf, nan};
  std::mt19937 random(5);
  std::uniform_int_distribution<int> index(0, 10);
  std::uniform_real_distribution<float> any(-1e6f, 1e6f);
  for (int n = 0; n < 200000; ++n) {
    float f[6];
    // Odd cases draw from the special values, even ones from random numbers scaled by 2^-45 to
    // 2^45, so that the three products often differ widely in size.
    for (float& v : f)
      v = n % 2 ? values[index(random)] : any(random) * std::ldexp(1.0f, index(random) * 9 - 45);
    Ext made = ProductSum(f[0], f[1], f[2], f[3], f[4], f[5]);
    // The first two products are added before the third; another grouping could round differently,
    // and infinity times 0 gives a NaN whose bits are compared as well.
    Ext written = (Ext)f[0] * f[1] + (Ext)f[2] * f[3] + (Ext)f[4] * f[5];
    ASSERT_EQ(0, std::memcmp(&made, &written, 10))
        << f[0] << " " << f[1] << " " << f[2] << " " << f[3] << " " << f[4] << " " << f[5];
  }
}

}  // namespace
