// Lines by an integer walk with per-point clipping, circles as 64 chords.
#include "display/screen.h"
#include "platform/fpu.h"

void Screen::Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t red, int16_t green,
                  int16_t blue) {
  int16_t dx = (int16_t)(x2 - x1), sx = 1;
  if (dx < 0) {
    dx = (int16_t)-dx;
    sx = -1;
  }
  int16_t dy = (int16_t)(y2 - y1), sy = 1;
  if (dy < 0) {
    dy = (int16_t)-dy;
    sy = -1;
  }
  // The longer axis moves at each pass and the shorter one in proportion, so the walk lands
  // exactly on the end point. When both ends coincide, n is 0 and one point is drawn.
  int16_t n = dx >= dy ? dx : dy;
  // The accumulators start at the differences, not at zero or n / 2.
  int32_t ex = dx, ey = dy;
  int16_t x = x1, y = y1;
  // The counter is wider than n, because a 16-bit one could never exceed an n of 32767.
  for (int32_t i = 0; i <= n; ++i) {
    if (0 <= x && x < Width && 0 <= y && y < Height) {
      PutPixel(x, y, (uint16_t)red, (uint16_t)green, (uint16_t)blue);
    }
    ex += dx;
    if (ex > n) {
      ex -= n;
      x = (int16_t)(x + sx);
    }
    // From (0, 0) to (4, 2), ey starts at 2 and becomes 4, 2, 4, 2, so the points are (0, 0), (1,
    // 0), (2, 1), (3, 1), (4, 2).
    ey += dy;
    if (ey > n) {
      ey -= n;
      y = (int16_t)(y + sy);
    }
  }
}

void Screen::Circle(int16_t cx, int16_t cy, int16_t r, int16_t red, int16_t green, int16_t blue) {
  int16_t pa = r, pb = 0;
  for (int16_t i = 1; i <= 16; ++i) {
    // Sixteen steps of pi / 32 cover a quarter turn, and the four Line calls mirror each chord
    // into the other quarters. With r = 90 the first chord runs from offset (90, 0) to (90, 9).
    Ext theta = (Ext)i * Pi() / 32;
    int16_t a = (int16_t)RoundHalfAway((Ext)r * Cosine(theta));
    int16_t b = (int16_t)RoundHalfAway((Ext)r * Sine(theta));
    Line((int16_t)(cx + pa), (int16_t)(cy + pb), (int16_t)(cx + a), (int16_t)(cy + b), red, green,
         blue);
    Line((int16_t)(cx - pa), (int16_t)(cy + pb), (int16_t)(cx - a), (int16_t)(cy + b), red, green,
         blue);
    Line((int16_t)(cx + pa), (int16_t)(cy - pb), (int16_t)(cx + a), (int16_t)(cy - b), red, green,
         blue);
    Line((int16_t)(cx - pa), (int16_t)(cy - pb), (int16_t)(cx - a), (int16_t)(cy - b), red, green,
         blue);
    // The next chord starts at this one's rounded end, which leaves no gap in the outline.
    pa = a;
    pb = b;
  }
}
