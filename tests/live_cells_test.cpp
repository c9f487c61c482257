// The terminal display's picture: how the frame is fitted, resampled and
// turned into the escape sequences of only the cells that changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/live/cells.h"

namespace host::live {
namespace {

Frame Black(uint16_t width, uint16_t height) {
  Frame frame;
  frame.Width = width;
  frame.Height = height;
  frame.Bytes.assign((size_t)height * width * 3, 0);
  return frame;
}

void Put(Frame& frame, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* p = &frame.Bytes[((size_t)y * frame.Width + x) * 3];
  p[0] = b;
  p[1] = g;
  p[2] = r;
}

TEST(LiveCells, FitKeepsTheShapeWithinTheTerminalAndTheFrame) {
  struct Case {
    int columns, rows;
    Layout want;
  } cases[] = {
      {80, 24, {61, 46, 9, 0}},          // height bound: 23 rows for the picture
      {100, 40, {100, 74, 0, 1}},        // width bound
      {200, 40, {104, 78, 48, 0}},       // height bound, centred
      {1000, 400, {640, 480, 180, 79}},  // never larger than the frame
      {1, 2, {0, 0, 0, 0}},              // too small for a picture
  };
  for (const Case& c : cases) {
    Layout got = FitPicture(640, 480, c.columns, c.rows);
    EXPECT_EQ(got.Width, c.want.Width) << c.columns << "x" << c.rows;
    EXPECT_EQ(got.Height, c.want.Height) << c.columns << "x" << c.rows;
    EXPECT_EQ(got.Left, c.want.Left) << c.columns << "x" << c.rows;
    EXPECT_EQ(got.Top, c.want.Top) << c.columns << "x" << c.rows;
    EXPECT_EQ(got.Height % 2, 0);
  }
}

TEST(LiveCells, OnePixelLinesSurviveAnyReduction) {
  // A horizontal and a vertical one-pixel line on black, reduced to sizes
  // whose boxes are 4 to 9 pixels wide: every box on a line shows it.
  for (int width : {160, 100, 71}) {
    int height = width * 3 / 4;
    Frame frame = Black(640, 480);
    for (int x = 0; x < 640; ++x) Put(frame, x, 201, 0, 0, 255);
    for (int y = 0; y < 480; ++y) Put(frame, 333, y, 108, 108, 108);
    std::vector<uint8_t> rgb;
    Resample(frame, width, height, rgb);
    int row = -1, column = -1;
    for (int j = 0; j < height && row < 0; ++j) {
      if (rgb[((size_t)j * width) * 3 + 2] == 255) row = j;
    }
    for (int i = 0; i < width && column < 0; ++i) {
      if (rgb[((size_t)5 * width + i) * 3] == 108) column = i;
    }
    ASSERT_GE(row, 0) << width;
    ASSERT_GE(column, 0) << width;
    for (int i = 0; i < width; ++i) {
      if (i == column) continue;
      const uint8_t* p = &rgb[((size_t)row * width + i) * 3];
      EXPECT_EQ(p[0] + p[1] + p[2], 255) << "horizontal line, width " << width << " at " << i;
    }
    for (int j = 0; j < height; ++j) {
      if (j == row) continue;
      const uint8_t* p = &rgb[((size_t)j * width + column) * 3];
      EXPECT_EQ(p[0], 108) << "vertical line, width " << width << " at " << j;
    }
  }
}

TEST(LiveCells, SmoothAreasAverageAndChannelsKeepTheirPlace) {
  // A frame in two flat halves: a reddish left and a shaded right whose
  // boxes are averaged.
  Frame frame = Black(8, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) Put(frame, x, y, 200, 10, 20);
    for (int x = 4; x < 8; ++x) Put(frame, x, y, 100, 100, (uint8_t)(100 + (x % 2) * 20));
  }
  std::vector<uint8_t> rgb;
  Resample(frame, 2, 2, rgb);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(std::vector<uint8_t>(&rgb[j * 6], &rgb[j * 6 + 3]),
              (std::vector<uint8_t>{200, 10, 20}));
    EXPECT_EQ(std::vector<uint8_t>(&rgb[j * 6 + 3], &rgb[j * 6 + 6]),
              (std::vector<uint8_t>{100, 100, 110}));
  }
  // Enlarging repeats pixels.
  Resample(frame, 16, 8, rgb);
  EXPECT_EQ(rgb[0], 200);
  EXPECT_EQ(rgb[(15 * 3) + 2], 120);
}

// A frame with fewer bytes than its size says is read as far as it goes
// and black beyond: the bytes of its first row and a half, lit, show as
// the top of the picture and nothing else does.
TEST(LiveCells, AShortFrameIsNeverReadPastItsEnd) {
  for (size_t bytes : {(size_t)0, (size_t)1, (size_t)(3 * 64 + 96), (size_t)(3 * 64 * 48 - 1)}) {
    SCOPED_TRACE(bytes);
    Frame frame;
    frame.Width = 64;
    frame.Height = 48;
    frame.Bytes.assign(bytes, 255);  // exactly this long: a sanitizer sees a read past it
    for (auto size : {std::pair<int, int>{64, 48}, {16, 12}, {128, 96}, {3, 2}}) {
      std::vector<uint8_t> rgb;
      Resample(frame, size.first, size.second, rgb);
      ASSERT_EQ(rgb.size(), (size_t)size.first * size.second * 3);
      // The last pixel stands for frame pixels past the bytes there are.
      if (bytes < 3 * 64 * 48 - 3) {
        EXPECT_EQ(rgb.back(), 0);
      }
      if (bytes > 3 * 64) {
        EXPECT_GT(rgb[0], 0);
      }
    }
  }
  std::vector<uint8_t> rgb(5, 1);
  Resample(Frame(), 0, 0, rgb);
  EXPECT_TRUE(rgb.empty());
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(LiveCells, PaintsOnlyWhatChanged) {
  // 3 x 4 pixels: 3 columns of 2 cells.
  std::vector<uint8_t> rgb(3 * 4 * 3, 0);
  rgb[0] = 255;                    // (0, 0) red: upper half of cell (0, 0)
  rgb[(1 * 3 + 2) * 3 + 1] = 128;  // (2, 1) green: lower half of cell (2, 0)
  CellPainter painter;
  std::string out;
  painter.Paint(rgb, 3, 4, 10, 5, out);
  // Cells in a row follow each other without cursor moves; a colour is
  // sent only when it changes; the colours are reset at the end.
  EXPECT_EQ(out,
            "\x1b[6;11H\x1b[38;2;255;0;0m\x1b[48;2;0;0;0m\xe2\x96\x80"
            "\x1b[38;2;0;0;0m\xe2\x96\x80"
            "\x1b[48;2;0;128;0m\xe2\x96\x80"
            "\x1b[7;11H\x1b[48;2;0;0;0m\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80\x1b[0m");

  out.clear();
  painter.Paint(rgb, 3, 4, 10, 5, out);
  EXPECT_EQ(out, "") << "nothing changed";

  rgb[(3 * 3 + 1) * 3 + 2] = 7;  // (1, 3) blue: lower half of cell (1, 1)
  out.clear();
  painter.Paint(rgb, 3, 4, 10, 5, out);
  EXPECT_EQ(out, "\x1b[7;12H\x1b[38;2;0;0;0m\x1b[48;2;0;0;7m\xe2\x96\x80\x1b[0m");

  // After the screen was cleared, or at another place, all is drawn again.
  painter.Forget();
  out.clear();
  painter.Paint(rgb, 3, 4, 10, 5, out);
  EXPECT_EQ(Count(out, "\xe2\x96\x80"), 6);
  out.clear();
  painter.Paint(rgb, 3, 4, 11, 5, out);
  EXPECT_EQ(Count(out, "\xe2\x96\x80"), 6);
}

TEST(LiveCells, XtermColoursAreTheNearestOfTheCubeAndTheGreys) {
  const struct {
    uint8_t rgb[3];
    int want;
  } cases[] = {
      {{0, 0, 0}, 16},         // black
      {{255, 255, 255}, 231},  // white is the cube's corner
      {{255, 0, 0}, 196},      // pure red, green, blue
      {{0, 255, 0}, 46},
      {{0, 0, 255}, 21},
      {{0, 255, 255}, 51},              // cyan, as the plan view's normals
      {{95, 135, 175}, 67},             // exactly on the cube: 16 + 36 * 1 + 6 * 2 + 3
      {{47, 48, 200}, 16 + 6 * 1 + 4},  // the cube's first step lies between 47 and 48
      {{128, 128, 128}, 244},           // mid grey is on the ramp (8 + 10 * 12), not in the cube
      {{238, 238, 238}, 255},           // the ramp's brightest
      {{108, 108, 108}, 242},           // the plan's grey lines
      {{1, 1, 1}, 232},                 // lit never turns black
      {{40, 0, 0}, 233},                // the grey nearest to a mean of 13.3 is 18
      {{0, 0, 30}, 232},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XtermColour(c.rgb), c.want)
        << (int)c.rgb[0] << " " << (int)c.rgb[1] << " " << (int)c.rgb[2];
  }
  // Across all colours: the choice is never farther than the best of the
  // 240 candidates, and only black gives black.
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  auto Palette = [&](int index, int* rgb) {
    if (index >= 232) {
      rgb[0] = rgb[1] = rgb[2] = 8 + 10 * (index - 232);
      return;
    }
    index -= 16;
    rgb[0] = levels[index / 36];
    rgb[1] = levels[index / 6 % 6];
    rgb[2] = levels[index % 6];
  };
  int worse = 0, blackened = 0;
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 7) {
      for (int b = 0; b < 256; b += 3) {
        uint8_t rgb[3] = {(uint8_t)r, (uint8_t)g, (uint8_t)b};
        int got = XtermColour(rgb), best = 1 << 30, gotDistance = 0;
        for (int index = 16; index < 256; ++index) {
          int p[3], d = 0;
          Palette(index, p);
          for (int k = 0; k < 3; ++k) d += (rgb[k] - p[k]) * (rgb[k] - p[k]);
          if (index == 16 && (r | g | b) != 0) continue;  // black is not for lit colours
          best = std::min(best, d);
          if (index == got) gotDistance = d;
        }
        worse += gotDistance > best;
        blackened += got == 16 && (r | g | b) != 0;
      }
    }
  }
  EXPECT_EQ(worse, 0);
  EXPECT_EQ(blackened, 0);
}

TEST(LiveCells, In256ColoursCellsAreDrawnAndComparedByTheirXtermColours) {
  std::vector<uint8_t> rgb(2 * 2 * 3, 0);
  rgb[0] = 255;         // (0, 0) red: upper half of cell (0, 0)
  rgb[3 * 3 + 1] = 90;  // (1, 1) dim green: lower half of cell (1, 0)
  CellPainter painter(Colours::Xterm256);
  std::string out;
  painter.Paint(rgb, 2, 2, 0, 0, out);
  EXPECT_EQ(out,
            "\x1b[1;1H\x1b[38;5;196m\x1b[48;5;16m\xe2\x96\x80"
            "\x1b[38;5;16m\x1b[48;5;22m\xe2\x96\x80\x1b[0m");
  // A change within the same xterm colour draws nothing; one across draws
  // the cell.
  rgb[3 * 3 + 1] = 100;
  out.clear();
  painter.Paint(rgb, 2, 2, 0, 0, out);
  EXPECT_EQ(out, "");
  rgb[3 * 3 + 1] = 200;
  out.clear();
  painter.Paint(rgb, 2, 2, 0, 0, out);
  EXPECT_EQ(out, "\x1b[1;2H\x1b[38;5;16m\x1b[48;5;40m\xe2\x96\x80\x1b[0m");
}

}  // namespace
}  // namespace host::live
