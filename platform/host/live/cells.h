// The picture of the terminal display: the frame fitted into the terminal,
// two pixels a character cell (the upper half block in the foreground
// colour over the background colour), and the escape sequences that bring
// only the cells that changed onto the screen. Pure computation, no I/O.
#ifndef GLINTO_PLATFORM_HOST_LIVE_CELLS_H
#define GLINTO_PLATFORM_HOST_LIVE_CELLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/live/handover.h"

namespace host::live {

// Where the picture goes on a terminal of `columns` x `rows` cells, its last
// row kept for the status line: the largest size of the frame's shape that
// fits, never larger than the frame, centred. Sizes in pixels, places in
// cells counted from 0; Height is even.
struct Layout {
  int Width = 0, Height = 0;
  int Left = 0, Top = 0;
};
Layout FitPicture(int frameWidth, int frameHeight, int columns, int rows);

// Resamples the frame to `width` x `height` pixels, rows of RGB bytes. Each
// output pixel stands for a box of frame pixels: a box of like pixels gives
// their mean; a box that holds a pixel far brighter than the mean (a
// one-pixel line of the plan view) gives that pixel, so thin lines never
// fade away. A frame with fewer bytes than its size says reads black past
// its end.
void Resample(const Frame& frame, int width, int height, std::vector<uint8_t>& rgb);

// The colours a terminal is told to use: 24-bit ("\x1b[38;2;R;G;Bm"), or
// the 256 of xterm ("\x1b[38;5;Nm") where 24-bit colour is not announced.
enum class Colours { TrueColour, Xterm256 };

// The xterm colour nearest to `rgb` among the 6 x 6 x 6 cube (16 to 231)
// and the grey ramp (232 to 255), by squared distance. A colour that is not
// black never becomes black, so a dim line still shows.
uint8_t XtermColour(const uint8_t* rgb);

class CellPainter {
 public:
  explicit CellPainter(Colours colours = Colours::TrueColour) : colours_(colours) {}
  // Forgets what the screen shows (after it was cleared or resized).
  void Forget();
  // Appends to `out` what draws `rgb` (`width` x `height` pixels, height
  // even) with its top left cell at (`left`, `top`): 24-bit colours and
  // upper half blocks, for the cells that differ from what was drawn last.
  // In 256 colours a cell counts as changed when its xterm colours did.
  void Paint(const std::vector<uint8_t>& rgb, int width, int height, int left, int top,
             std::string& out);

 private:
  Colours colours_;
  std::vector<uint8_t> shown_;  // per cell: top RGB, bottom RGB
  int width_ = -1, height_ = -1, left_ = -1, top_ = -1;
};

}  // namespace host::live

#endif
