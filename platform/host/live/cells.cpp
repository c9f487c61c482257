#include "platform/host/live/cells.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace host::live {

namespace {

// Sum of the channel differences above which a pixel stands out of its box.
const int StandsOut = 96;

// Collects the digits lowest first and appends them in reverse; the do loop gives 0 its one digit.
// `n` must not be negative.
void AppendNumber(std::string& out, int n) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = (char)('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (length > 0) out += digits[--length];
}

// The six levels of each channel of xterm's colour cube.
const int CubeLevels[6] = {0, 95, 135, 175, 215, 255};

int NearestLevel(int value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(value - CubeLevels[i]) < std::abs(value - CubeLevels[best])) best = i;
  }
  return best;
}

// What a half cell is drawn in: its RGB, or in 256 colours its xterm
// colour (then two zeros), so that equal keys draw alike.
void Key(Colours colours, const uint8_t* rgb, uint8_t* key) {
  if (colours == Colours::TrueColour) {
    std::memcpy(key, rgb, 3);
    return;
  }
  key[0] = XtermColour(rgb);
  key[1] = key[2] = 0;
}

void AppendColour(std::string& out, Colours colours, bool foreground, const uint8_t* key) {
  if (colours == Colours::Xterm256) {
    out += foreground ? "\x1b[38;5;" : "\x1b[48;5;";
    AppendNumber(out, key[0]);
    out += 'm';
    return;
  }
  out += foreground ? "\x1b[38;2;" : "\x1b[48;2;";
  for (int c = 0; c < 3; ++c) {
    AppendNumber(out, key[c]);
    out += c < 2 ? ';' : 'm';
  }
}

// The pixel (x, y) of the frame, blue first; black beyond its bytes, so a
// frame shorter than its size says is never read past its end.
const uint8_t* PixelOf(const Frame& frame, int x, int y) {
  static const uint8_t black[3] = {0, 0, 0};
  size_t at = ((size_t)y * frame.Width + (size_t)x) * 3;
  return at + 3 <= frame.Bytes.size() ? &frame.Bytes[at] : black;
}

}  // namespace

uint8_t XtermColour(const uint8_t* rgb) {
  int level[3], cubeDistance = 0;
  for (int c = 0; c < 3; ++c) {
    level[c] = NearestLevel(rgb[c]);
    int d = rgb[c] - CubeLevels[level[c]];
    cubeDistance += d * d;
  }
  // The best grey is the one nearest to the mean of the channels: the step
  // s whose 3 * (8 + 10 s) is nearest to their sum.
  int sum = rgb[0] + rgb[1] + rgb[2];
  int step = sum < 9 ? 0 : std::min((sum - 9) / 30, 23);
  int grey = 8 + 10 * step, greyDistance = 0;
  for (int c = 0; c < 3; ++c) greyDistance += (rgb[c] - grey) * (rgb[c] - grey);
  int index =
      greyDistance < cubeDistance ? 232 + step : 16 + 36 * level[0] + 6 * level[1] + level[2];
  if (index == 16 && (rgb[0] | rgb[1] | rgb[2]) != 0) index = 232;  // lit stays lit
  return (uint8_t)index;
}

// Compares the two scales by cross-multiplying, without fractions. A 320 x 200 frame on 80 x 25
// cells has 80 x 48 pixels to fill: 80 * 200 exceeds 48 * 320, so the height rules and gives 76 x
// 48 at Left 2, Top 0. When nothing fits, the Layout is all zero.
Layout FitPicture(int frameWidth, int frameHeight, int columns, int rows) {
  Layout layout;
  int pictureRows = rows - 1;
  if (frameWidth <= 0 || frameHeight <= 0 || columns <= 0 || pictureRows <= 0) return layout;
  int maxWidth = std::min(columns, frameWidth);
  int maxHeight = std::min(2 * pictureRows, frameHeight);
  // Scale by the tighter side; widths and heights keep the frame's shape.
  if ((long)maxWidth * frameHeight <= (long)maxHeight * frameWidth) {
    layout.Width = maxWidth;
    layout.Height = (int)((long)maxWidth * frameHeight / frameWidth);
  } else {
    layout.Height = maxHeight;
    layout.Width = (int)((long)maxHeight * frameWidth / frameHeight);
  }
  // A cell holds two pixels, so 51 becomes 50; a height of 1 becomes 0 and counts as no fit.
  layout.Height &= ~1;
  if (layout.Width <= 0 || layout.Height <= 0) return Layout();
  layout.Left = (columns - layout.Width) / 2;
  layout.Top = (pictureRows - layout.Height / 2) / 2;
  return layout;
}

void Resample(const Frame& frame, int width, int height, std::vector<uint8_t>& rgb) {
  if (width <= 0 || height <= 0) {
    rgb.clear();
    return;
  }
  rgb.assign((size_t)width * height * 3, 0);
  if (frame.Width == 0 || frame.Height == 0) return;
  for (int j = 0; j < height; ++j) {
    int y0 = (int)((long)j * frame.Height / height);
    int y1 = std::max(y0 + 1, (int)((long)(j + 1) * frame.Height / height));
    for (int i = 0; i < width; ++i) {
      int x0 = (int)((long)i * frame.Width / width);
      int x1 = std::max(x0 + 1, (int)((long)(i + 1) * frame.Width / width));
      int sum[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const uint8_t* p = PixelOf(frame, x, y);
          for (int c = 0; c < 3; ++c) sum[c] += p[2 - c];  // blue, green, red in the frame
        }
      }
      int count = (y1 - y0) * (x1 - x0);
      int mean[3];
      for (int c = 0; c < 3; ++c) mean[c] = (sum[c] + count / 2) / count;
      int farthest = -1;
      const uint8_t* pick = nullptr;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const uint8_t* p = PixelOf(frame, x, y);
          int d = std::abs(p[2] - mean[0]) + std::abs(p[1] - mean[1]) + std::abs(p[0] - mean[2]);
          if (d > farthest) {
            farthest = d;
            pick = p;
          }
        }
      }
      // Only a pixel brighter than its box wins: a thin line shows, a
      // black gap in a lit box does not punch a hole.
      bool brighter = pick[0] + pick[1] + pick[2] > mean[0] + mean[1] + mean[2];
      bool take = farthest > StandsOut && brighter;
      uint8_t* out = &rgb[((size_t)j * width + i) * 3];
      for (int c = 0; c < 3; ++c) out[c] = (uint8_t)(take ? pick[2 - c] : mean[c]);
    }
  }
}

void CellPainter::Forget() {
  // An empty shown_ is what makes the next Paint draw every cell.
  shown_.clear();
  width_ = height_ = left_ = top_ = -1;
}

void CellPainter::Paint(const std::vector<uint8_t>& rgb, int width, int height, int left, int top,
                        std::string& out) {
  if (width != width_ || height != height_ || left != left_ || top != top_) {
    shown_.clear();
    width_ = width;
    height_ = height;
    left_ = left;
    top_ = top;
  }
  int rows = height / 2;
  bool known = !shown_.empty();
  if (!known) shown_.assign((size_t)width * rows * 6, 0);
  // What the terminal is set to now, as far as this frame's output goes.
  int cursorRow = -1, cursorColumn = -1;
  uint8_t foreground[3], background[3];
  bool haveForeground = false, haveBackground = false;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < width; ++column) {
      uint8_t upper[3], lower[3];
      Key(colours_, &rgb[((size_t)(2 * row) * width + column) * 3], upper);
      Key(colours_, &rgb[((size_t)(2 * row + 1) * width + column) * 3], lower);
      uint8_t* cell = &shown_[((size_t)row * width + column) * 6];
      if (known && std::memcmp(cell, upper, 3) == 0 && std::memcmp(cell + 3, lower, 3) == 0) {
        continue;
      }
      std::memcpy(cell, upper, 3);
      std::memcpy(cell + 3, lower, 3);
      if (cursorRow != row || cursorColumn != column) {
        out += "\x1b[";
        AppendNumber(out, top + row + 1);
        out += ';';
        AppendNumber(out, left + column + 1);
        out += 'H';
      }
      if (!haveForeground || std::memcmp(foreground, upper, 3) != 0) {
        AppendColour(out, colours_, true, upper);
        std::memcpy(foreground, upper, 3);
        haveForeground = true;
      }
      if (!haveBackground || std::memcmp(background, lower, 3) != 0) {
        AppendColour(out, colours_, false, lower);
        std::memcpy(background, lower, 3);
        haveBackground = true;
      }
      out += "\xe2\x96\x80";  // upper half block
      cursorRow = row;
      cursorColumn = column + 1;
    }
  }
  // Leave no colour behind for the status line or the terminal's own text.
  if (haveForeground || haveBackground) out += "\x1b[0m";
}

}  // namespace host::live
