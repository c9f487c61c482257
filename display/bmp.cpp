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

}  // namespace

bool Screen::SaveBmp(const char* name) {
  ResetBank();
  int16_t file = platform::FileCreate(name);
  bool written = file >= 0;

  // The file size is 54 + 921600 = 921654 bytes, and the pixels start at byte 54. The positive
  // height means that the bottom row comes first.
  BitmapHeader header = {
      {{'B', 'M'}, sizeof(BitmapHeader) + ImageBytes, 0, 0, sizeof(BitmapHeader)},
      {sizeof(BitmapInfoHeader), ImageWidth, ImageHeight, 1, 24, 0, ImageBytes, 3790, 3800, 0, 0}};
  // The call stands before && so that it is made even after an earlier failure, while `written`,
  // once false, stays false.
  if (file >= 0) written = platform::FileWrite(file, &header, sizeof header) && written;

  uint8_t RowBuffer[RowBytes];
  for (int16_t y = ImageHeight - 1; y >= 0; --y) {
    for (int16_t x = 0; x < ImageWidth; ++x) {
      // Blue, green, red is also the byte order of a 24-bit bitmap, so the row goes out unchanged.
      GetPixel(x, y, RowBuffer[3 * x], RowBuffer[3 * x + 1], RowBuffer[3 * x + 2]);
      PutPixel(x, y, 0, 0, 0);
    }
    // A failed write does not stop the ones that follow.
    if (file >= 0) written = platform::FileWrite(file, RowBuffer, RowBytes) && written;
  }
  if (file >= 0) written = platform::FileClose(file) && written;
  return written;
}
