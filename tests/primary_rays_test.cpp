// The picture's primary segments, made by row and column, against the
// segment the search prepares itself, bit for bit.
#include "scene/primary_rays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Comparing the representation is stricter than ==: 0.0f and -0.0f differ here, while a NaN
// matches a NaN of the same bits.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Every pixel of a width x height picture seen from eye; false at the
// first that differs.
::testing::AssertionResult EveryPixel(const Vec3& eye, int16_t width, int16_t height) {
  // Shared by every call, so Begin has to replace whatever the previous eye and size left behind.
  static PrimaryRays rays;
  // Integer halves put the origin on a pixel: width 161 gives columns -80 to 80, width 640 gives
  // -320 to 319, width 1 just 0.
  int16_t cx = (int16_t)(width / 2), cy = (int16_t)(height / 2);
  // The order matters: Begin once per picture, Row once per row, and then At for the columns of
  // that row.
  rays.Begin(eye, width, cx);
  for (int16_t row = 0; row < height; ++row) {
    Vec3 target = {0.0f, (float)(row - cy), 0.0f};
    rays.Row(target.y);
    for (int16_t column = 0; column < width; ++column) {
      target.x = (float)(column - cx);
      const Segment* made = rays.At(column);
      if (!made) return ::testing::AssertionFailure() << "no table for a finite eye";
      Segment written;
      written.Prepare(eye, target);
      if (made->Start != written.Start || Bits(made->D.x) != Bits(written.D.x) ||
          Bits(made->D.y) != Bits(written.D.y) || Bits(made->D.z) != Bits(written.D.z) ||
          Bits(made->A) != Bits(written.A) || made->ModerateA != written.ModerateA ||
          made->StartTerms != written.StartTerms) {
        return ::testing::AssertionFailure()
               << "eye " << eye.x << ", " << eye.y << ", " << eye.z << ", pixel " << column << ", "
               << row << " of " << width << " x " << height << ": a " << made->A << " against "
               << written.A;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(PrimaryRays, EyesOfEveryKindAtManySizes) {
  // Among these are signed zeros, where the centre pixel's target coincides with the eye, a
  // subnormal (1e-45f), and 3e38f, whose square overflows a float.
  const Vec3 eyes[] = {{0.0f, 0.0f, -800.0f},     {-0.0f, -0.0f, -0.0f},    {0.0f, 0.0f, 0.0f},
                       {0.3f, -17.25f, -611.1f},  {1e-30f, 3e-38f, 1e-45f}, {3e38f, -3e38f, 3e38f},
                       {-1234.5f, 987.75f, 2e4f}, {320.0f, 240.0f, 0.0f}};
  const int16_t sizes[][2] = {{640, 480}, {161, 121}, {2, 3}, {1, 1}};
  for (const Vec3& eye : eyes) {
    for (const auto& size : sizes) ASSERT_TRUE(EveryPixel(eye, size[0], size[1]));
  }
}

TEST(PrimaryRays, RandomEyesOfEveryScale) {
  std::mt19937 random(20270103);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<float> mantissa(-2.0f, 2.0f);
  // Scales a mantissa by a power of two, so magnitudes spread evenly over the exponents: 1.5 with
  // exponent 4 gives 24, with -30 about 1.4e-9.
  auto pick = [&] { return std::ldexp(mantissa(random), exponent(random)); };
  for (int i = 0; i < 60; ++i) {
    Vec3 eye = {pick(), pick(), pick()};
    ASSERT_TRUE(EveryPixel(eye, 160, 120));
  }
}

TEST(PrimaryRays, AnEyeNotFiniteOrAPictureTooWideTakesTheSearchsOwn) {
  static PrimaryRays rays;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each eye has its non-finite value in a different component, so a check that skips one of them
  // fails here.
  const Vec3 eyes[] = {{inf, 0, -800}, {0, -inf, -800}, {0, 0, nan}};
  for (const Vec3& eye : eyes) {
    rays.Begin(eye, 640, 320);
    rays.Row(0.0f);
    EXPECT_EQ(rays.At(0), nullptr);
  }
  Vec3 eye = {0, 0, -800};
  rays.Begin(eye, PrimaryRays::MaxColumns + 1, 320);
  rays.Row(0.0f);
  EXPECT_EQ(rays.At(0), nullptr);
  // The limit itself is still accepted, and the same object must give segments again after the
  // refused Begin calls above.
  rays.Begin(eye, PrimaryRays::MaxColumns, 320);
  rays.Row(0.0f);
  EXPECT_NE(rays.At(0), nullptr);
}

}  // namespace
