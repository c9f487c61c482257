// Extended-precision arithmetic on the numeric co-processor.
//
// Every formula of the tracer is carried in the x87's 80-bit format and
// rounded to single precision where it is stored. These helpers are single
// x87 instructions, so the host build and the 16-bit build run the very same
// arithmetic, and no library routine is needed.
#ifndef GLINTO_PLATFORM_FPU_H
#define GLINTO_PLATFORM_FPU_H

#include <stdint.h>

typedef long double Ext;

// Rounds an extended value to single precision, to nearest, ties to even.
// On a 32-bit x87 target the compiler may keep a float in a register at
// full precision, so the value goes through memory there: one store.
inline float Single(Ext x) {
#if defined(__x86_64__)
  return (float)x;
#else
  float stored;
  __asm__("fstps %0" : "=m"(stored) : "t"(x) : "st");
  return stored;
#endif
}

// a0 * b0 + a1 * b1 + a2 * b2 for singles in memory, each product and each
// sum rounded once at extended precision in that order: the value of
// (Ext)a0 * b0 + (Ext)a1 * b1 + (Ext)a2 * b2. Each product takes its second
// factor from memory as a single, which on a 387 takes about two thirds of
// the clocks of a product of two registers. The sequence needs a second
// stack register: it leaves the first two products' sum there as an output
// of its own, which the compiler then drops.
inline Ext ProductSum(const float& a0, const float& b0, const float& a1, const float& b1,
                      const float& a2, const float& b2) {
  Ext r, first;
  __asm__(
      "flds %2\n\t"
      "fmuls %3\n\t"
      "flds %4\n\t"
      "fmuls %5\n\t"
      "faddp\n\t"
      "flds %6\n\t"
      "fmuls %7\n\t"
      "fadd %%st(1), %%st"
      : "=t"(r), "=u"(first)
      : "m"(a0), "m"(b0), "m"(a1), "m"(b1), "m"(a2), "m"(b2));
  (void)first;
  return r;
}

inline Ext SquareRoot(Ext x) {
  Ext r;
  __asm__("fsqrt" : "=t"(r) : "0"(x));
  return r;
}

inline Ext Sine(Ext x) {
  Ext r;
  __asm__("fsin" : "=t"(r) : "0"(x));
  return r;
}

inline Ext Cosine(Ext x) {
  Ext r;
  __asm__("fcos" : "=t"(r) : "0"(x));
  return r;
}

inline Ext Pi() {
  Ext r;
  __asm__("fldpi" : "=t"(r));
  return r;
}

// To a 32-bit integer under the co-processor's default rounding: nearest,
// ties to even.
inline int32_t RoundEven(Ext x) {
  int32_t r;
  __asm__("fistpl %0" : "=m"(r) : "t"(x) : "st");
  return r;
}

// To a 32-bit integer, halves away from zero. The difference of x and its
// even-rounded neighbour is exact, so a true half is recognised exactly.
inline int32_t RoundHalfAway(Ext x) {
  int32_t r = RoundEven(x);
  Ext rest = x - (Ext)r;
  if (rest == 0.5L && x > 0) return r + 1;
  if (rest == -0.5L && x < 0) return r - 1;
  return r;
}

#endif
