// Comparisons of stored singles on their bit patterns.
//
// Each gives exactly the result of the float comparison it names, NaN and
// both zeros included, with integer instructions only: on a 387 a float
// compare is a load, a compare, a status-word store and a flag transfer.
#ifndef GLINTO_SCENE_FLOAT_ORDER_H
#define GLINTO_SCENE_FLOAT_ORDER_H

#include <stdint.h>

inline uint32_t FloatBits(float f) {
  uint32_t u;
  __builtin_memcpy(&u, &f, sizeof u);
  return u;
}

// The pattern of a stored single, read from where it is kept: no copy of
// the value through the x87.
inline uint32_t BitsAt(const float& f) {
  uint32_t u;
  __builtin_memcpy(&u, &f, sizeof u);
  return u;
}

// Negative singles, -0 and -inf included, run from 80000000h to FF800000h;
// the patterns above are NaNs, and so are 7F800001h to 7FFFFFFFh.

// f == 0.0f
inline bool IsZero(float f) { return (FloatBits(f) << 1) == 0; }

// f == 0.0f, for a stored single read where it is kept.
inline bool IsZeroAt(const float& f) { return (BitsAt(f) << 1) == 0; }

// f <= 0.0f
inline bool NotAboveZero(float f) {
  uint32_t u = FloatBits(f);
  return u == 0 || u - 0x80000000u <= 0x7F800000u;
}

// f <= 0.0f, for a stored single read where it is kept.
inline bool NotAboveZeroAt(const float& f) {
  uint32_t u = BitsAt(f);
  return u == 0 || u - 0x80000000u <= 0x7F800000u;
}

// f < 0.0f
inline bool BelowZero(float f) { return FloatBits(f) - 0x80000001u <= 0x7F7FFFFFu; }

// f > 0.0f
inline bool AboveZero(float f) { return FloatBits(f) - 1u <= 0x7F7FFFFFu; }

// f > 0.0f, for a stored single read where it is kept.
inline bool AboveZeroAt(const float& f) { return BitsAt(f) - 1u <= 0x7F7FFFFFu; }

// a >= b. Of two singles that are both +0 or positive and not NaN, the
// larger has the larger pattern; any other pair takes the float compare.
inline bool NotBelow(float a, float b) {
  uint32_t u = FloatBits(a), v = FloatBits(b);
  if ((u | v) <= 0x7F800000u) return u >= v;
  return a >= b;
}

#endif
