// The integer compares of stored singles must give exactly what the float
// compares give: on the sign and exponent boundaries, both zeros, the
// infinities, the subnormals, NaNs of either sign, and random patterns.
#include "scene/float_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

std::vector<uint32_t> Patterns() {
  std::vector<uint32_t> v;
  // Around every pattern where a class of values begins or ends, for both
  // signs: zero, the subnormals, the normals, infinity, the NaNs.
  const uint32_t edges[] = {0x00000000u, 0x00000001u, 0x007FFFFFu, 0x00800000u,
                            0x3F800000u, 0x437F0000u, 0x7F7FFFFFu, 0x7F800000u,
                            0x7F800001u, 0x7FC00000u, 0x7FFFFFFFu};
  for (uint32_t e : edges) {
    for (uint32_t sign : {0u, 0x80000000u}) {
      for (int d = -3; d <= 3; ++d) v.push_back((e | sign) + (uint32_t)d);
    }
  }
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) v.push_back((uint32_t)random());
  return v;
}

TEST(FloatOrder, CompareWithZeroAsTheFloatCompareDoes) {
  for (uint32_t u : Patterns()) {
    float f = FromBits(u);
    ASSERT_EQ(IsZero(f), f == 0.0f) << std::hex << u;
    ASSERT_EQ(NotAboveZero(f), f <= 0.0f) << std::hex << u;
    ASSERT_EQ(BelowZero(f), f < 0.0f) << std::hex << u;
    ASSERT_EQ(AboveZero(f), f > 0.0f) << std::hex << u;
  }
}

TEST(FloatOrder, NotBelowAsTheFloatCompareDoes) {
  std::vector<uint32_t> v = Patterns();
  std::vector<uint32_t> some(v.begin(), v.begin() + 154);  // the edges
  std::mt19937 random(11);
  for (int i = 0; i < 300; ++i) some.push_back(v[random() % v.size()]);
  for (uint32_t u : some) {
    for (uint32_t w : some) {
      float a = FromBits(u), b = FromBits(w);
      ASSERT_EQ(NotBelow(a, b), a >= b) << std::hex << u << " " << w;
    }
  }
}

}  // namespace
