// A colour channel as Shade leaves it: the stored single clamped to 0 to
// 255 and rounded to nearest, ties to even. NaN gives 0, as the x87's
// integer store of a NaN (80000000h) does once cut to a word.
//
// Integer instructions on the pattern only: on a 387 the compares and the
// integer store of the float forms cost about five times as many clocks.
#ifndef GLINTO_SCENE_COLOR_WORD_H
#define GLINTO_SCENE_COLOR_WORD_H

#include <stdint.h>

#include "scene/float_order.h"

inline uint16_t ColorWord(const float& c) {
  uint32_t u = BitsAt(c);
  // Negative values, -0 and NaNs of either sign: 0.
  if (u >= 0x7F800001u) return 0;
  // 255 (437F0000h) and above, +inf included.
  if (u >= 0x437F0000u) return 255;
  uint32_t exponent = u >> 23;
  // Below 0.5: 0; 0.5 itself is a tie that goes to the even 0.
  if (exponent < 126) return 0;
  // c = m * 2^-shift with m the significand and its hidden bit, shift from
  // 16 (128 <= c < 255) to 24 (0.5 <= c < 1).
  uint32_t m = (u & 0x007FFFFFu) | 0x00800000u;
  uint32_t shift = 150 - exponent;
  uint32_t whole = m >> shift;
  uint32_t rest = m & ((1u << shift) - 1u);
  uint32_t half = 1u << (shift - 1u);
  if (rest > half || (rest == half && (whole & 1u))) ++whole;
  return (uint16_t)whole;
}

#endif
