// SCREENTX.COM, for the emulator tests: writes the characters of the
// 80 x 25 text screen (mode 03h, at B800h) to "SCREEN.TXT", one line per
// row with the blanks at its end dropped. DOS cannot redirect standard
// error, so this is how a test reads a message such as "Cannot write
// GLINTO.BMP" after the program that wrote it has ended.
#include <stdint.h>

#include "platform/platform.h"

namespace {

const uint16_t TextSegment = 0xB800;
const uint16_t Columns = 80;
const uint16_t Rows = 25;
// Not const: a program needs some initialised data for its flat file to
// end where the link says (an empty data section leaves out its padding).
char fileName[] = "SCREEN.TXT";

}  // namespace

int main() {
  int16_t file = platform::FileCreate(fileName);
  if (file < 0) return 1;
  bool written = true;
  for (uint16_t row = 0; row < Rows; ++row) {
    char line[Columns + 2];
    uint16_t length = 0;
    for (uint16_t column = 0; column < Columns; ++column) {
      // Character and attribute bytes alternate.
      char c = (char)platform::ReadFarByte(TextSegment, (uint16_t)(2 * (row * Columns + column)));
      line[column] = c;
      if (c != ' ' && c != 0) length = (uint16_t)(column + 1);
    }
    line[length++] = '\r';
    line[length++] = '\n';
    written = platform::FileWrite(file, line, length) && written;
  }
  return platform::FileClose(file) && written ? 0 : 1;
}
