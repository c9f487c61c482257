// The few C library routines that the compiler calls by name even in
// freestanding code (block copies, fills and comparisons).
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memset(void* dest, int value, size_t count) {
  void* d = dest;
  __asm__ volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return dest;
}

void* memcpy(void* dest, const void* src, size_t count) {
  void* d = dest;
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(count) : : "memory");
  return dest;
}

void* memmove(void* dest, const void* src, size_t count) {
  if ((uintptr_t)dest <= (uintptr_t)src || (uintptr_t)dest >= (uintptr_t)src + count) {
    return memcpy(dest, src, count);
  }
  // Overlap with the destination above the source: copy from the end down.
  void* d = (char*)dest + count - 1;
  const void* s = (const char*)src + count - 1;
  __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
  return dest;
}

int memcmp(const void* a, const void* b, size_t count) {
  const unsigned char* p = (const unsigned char*)a;
  const unsigned char* q = (const unsigned char*)b;
  for (size_t i = 0; i < count; ++i) {
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  }
  return 0;
}
}
