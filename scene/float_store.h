// Rounding an extended value to single precision straight into the place
// that keeps it.
//
// Single() gives its result through a local of its own on a 32-bit x87
// target, which the compiler then copies to the destination: a load and a
// store with no arithmetic. Here the one rounding store writes the
// destination itself; the value is the same.
#ifndef GLINTO_SCENE_FLOAT_STORE_H
#define GLINTO_SCENE_FLOAT_STORE_H

#include "platform/fpu.h"

inline void StoreSingle(float& destination, Ext x) {
#if defined(__x86_64__)
  destination = (float)x;
#else
  __asm__("fstps %0" : "=m"(destination) : "t"(x) : "st");
#endif
}

#endif
