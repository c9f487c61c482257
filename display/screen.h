// The one drawing surface: VESA mode 112h, 640 x 480 at 24 bits per pixel,
// reached through a 64 KB window onto a banked frame buffer. Pixel (x, y)
// begins at linear byte y * BytesPerLine + 3 * x and holds blue, green, red.
#ifndef GLINTO_DISPLAY_SCREEN_H
#define GLINTO_DISPLAY_SCREEN_H

#include <stdint.h>

#include "platform/platform.h"

// The display unit's state: one set for the whole program, since there is
// one adapter. Set by Screen::Init, used by every pixel access.
struct DisplayUnit {
  platform::FarPtr WindowFunc;  // the adapter's window routine; nil: 4F05h moves it
  uint16_t WindowNumber;        // 0 = window A, 1 = window B
  uint16_t WindowSegment;       // real-mode segment of that window
  uint16_t BankFactor;          // window position of one 64 KB bank
  uint16_t BytesPerLine;
  int16_t CurrentBank;  // the bank the window shows; -1 when unknown
};

extern DisplayUnit Display;

// Moves the window to `bank` unless it shows that bank already.
void SelectBank(int16_t bank);

class Screen {
 public:
  int16_t Width;
  int16_t Height;

  // Reports the adapter, prompts "Press ENTER", waits, checks mode 112h
  // and switches to it; any failure ends the program through Fatal.
  void Init();
  // Back to text mode 03h.
  void Done();

  int16_t CenterX() const { return (int16_t)(Width / 2); }
  int16_t CenterY() const { return (int16_t)(Height / 2); }

  // Forgets the current bank, so the next access positions the window.
  void ResetBank();

  // No coordinate checks: callers stay inside the screen. The low 8 bits of
  // each colour word are stored.
  void PutPixel(int16_t x, int16_t y, uint16_t red, uint16_t green, uint16_t blue);
  void GetPixel(int16_t x, int16_t y, uint8_t& blue, uint8_t& green, uint8_t& red);

  // Between rows of a long drawing: the platform may end a run that the
  // user broke off here. Draws nothing.
  void Checkpoint() { platform::Checkpoint(); }

  // Zeroes banks 0 to 14 whole.
  void Clear();

  // Both end points included; points outside the screen are skipped.
  void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t red, int16_t green,
            int16_t blue);
  // The outline as a polygon of 64 chords.
  void Circle(int16_t cx, int16_t cy, int16_t r, int16_t red, int16_t green, int16_t blue);

  // Writes the screen to a 640 x 480 24-bit bitmap file, bottom row first,
  // blanking every pixel as it is read. The screen ends black whatever
  // happens; the result says whether the whole file was written.
  bool SaveBmp(const char* name);
};

#endif
