// Points, directions and colours, and the two vector operations.
#ifndef GLINTO_SCENE_VEC_H
#define GLINTO_SCENE_VEC_H

#include <stdint.h>

struct Vec3 {
  float x, y, z;
};

// Colour words, each 0 to 255.
struct Rgb {
  uint16_t red, green, blue;
};

// Scales V to unit length in place; a zero vector is left unchanged.
void Normalize(Vec3& V);
// Normalize, giving the rounded length it divided by.
float NormalizeLength(Vec3& V);

// The scalar product, summed x, y, z at extended precision, rounded once.
float Dot(const Vec3& A, const Vec3& B);

#endif
