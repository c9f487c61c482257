// The screen to an uncompressed 24-bit bitmap file, wiping it as it goes.
#include "display/screen.h"

namespace {

// Packed because the headers go to the file as they lie in memory; padding after bfType would
// shift the fields behind it.
struct __attribute__((packed)) BitmapFileHeader {
  uint8_t bfType[2];
  uint32_t bfSize;
  uint16_t bfReserved1;
  uint16_t bfReserved2;
  uint32_t bfOffBits;
};

struct __attribute__((packed)) BitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

struct __attribute__((packed)) BitmapHeader {
  BitmapFileHeader File;
  BitmapInfoHeader Info;
};
static_assert(sizeof(BitmapHeader) == 54, "the bitmap header is 54 bytes");

const int16_t ImageWidth = 640;
const int16_t ImageHeight = 480;
// Three bytes for each of 640 pixels. 1920 is a multiple of four, so the rows need no padding in
// the file.
const uint16_t RowBytes = 1920;
const uint32_t ImageBytes = (uint32_t)RowBytes * ImageHeight;

// Reads row `y` into `row` and wipes it black. The window moves exactly as
// a read and a wipe of each pixel in turn would move it: the pixels that lie
// wholly in one bank go as one block read and one block wipe there, and a
// pixel that straddles a bank boundary goes byte by byte, back and forth.
void TakeRow(Screen& screen, int16_t y, uint8_t* row) {
  uint32_t start = (uint32_t)(uint16_t)y * Display.BytesPerLine;
  uint16_t done = 0;
  while (done < RowBytes) {
    uint32_t linear = start + done;
    uint16_t offset = (uint16_t)linear;
    // The whole pixels from here to the end of the row or of the bank.
    uint32_t room = (0x10000u - offset) / 3 * 3;
    uint16_t run = (uint16_t)(room < (uint32_t)(RowBytes - done) ? room : RowBytes - done);
    if (run == 0) {
      int16_t x = (int16_t)(done / 3);
      screen.GetPixel(x, y, row[done], row[done + 1], row[done + 2]);
      screen.PutPixel(x, y, 0, 0, 0);
      done = (uint16_t)(done + 3);
      continue;
    }
    SelectBank((int16_t)(linear >> 16));
    platform::WindowReadBlock(Display.WindowSegment, offset, row + done, run);
    platform::WindowFillBlock(Display.WindowSegment, offset, 0, run);
    done = (uint16_t)(done + run);
  }
}

}  // namespace

bool Screen::SaveBmp(const char* name) {
  ResetBank();
  int16_t file = platform::FileCreate(name);
  bool written = file >= 0;

  BitmapHeader header = {
      {{'B', 'M'}, sizeof(BitmapHeader) + ImageBytes, 0, 0, sizeof(BitmapHeader)},
      {sizeof(BitmapInfoHeader), ImageWidth, ImageHeight, 1, 24, 0, ImageBytes, 3790, 3800, 0, 0}};
  if (file >= 0) written = platform::FileWrite(file, &header, sizeof header) && written;

  uint8_t RowBuffer[RowBytes];
  for (int16_t y = ImageHeight - 1; y >= 0; --y) {
    TakeRow(*this, y, RowBuffer);
    // A failed write does not stop the ones that follow.
    if (file >= 0) written = platform::FileWrite(file, RowBuffer, RowBytes) && written;
  }
  if (file >= 0) written = platform::FileClose(file) && written;
  return written;
}
