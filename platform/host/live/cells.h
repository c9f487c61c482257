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
// fade away.
void Resample(const Frame& frame, int width, int height, std::vector<uint8_t>& rgb);

class CellPainter {
 public:
  // Forgets what the screen shows (after it was cleared or resized).
  void Forget();
  // Appends to `out` what draws `rgb` (`width` x `height` pixels, height
  // even) with its top left cell at (`left`, `top`): 24-bit colours and
  // upper half blocks, for the cells that differ from what was drawn last.
  void Paint(const std::vector<uint8_t>& rgb, int width, int height, int left, int top,
             std::string& out);

 private:
  std::vector<uint8_t> shown_;  // per cell: top RGB, bottom RGB
  int width_ = -1, height_ = -1, left_ = -1, top_ = -1;
};

}  // namespace host::live

#endif
