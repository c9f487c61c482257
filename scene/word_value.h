// A colour word as a single, for the products of the shading: on a 387 a
// product with a single in memory takes about a third of the clocks of one
// with an integer in memory, and every word converts exactly either way.
#ifndef GLINTO_SCENE_WORD_VALUE_H
#define GLINTO_SCENE_WORD_VALUE_H

#include <stdint.h>

#include "platform/fpu.h"

struct WordValueTable {
  float Value[256];
  constexpr WordValueTable() : Value() {
    for (int i = 0; i < 256; ++i) Value[i] = (float)i;
  }
};

inline constexpr WordValueTable WordValues;

// The word w times x, rounded once at extended precision as (Ext)w * x is;
// words above 255 take the integer product.
inline Ext WordTimes(uint16_t w, Ext x) {
  if (w < 256) return x * WordValues.Value[w];
  return (Ext)w * x;
}

#endif
