// Linked into GLINTOSV.COM only: GLINTO.COM without the trace, for the
// emulator tests of the save. The link sends the program run's call of
// Scene::Render here (ld --wrap), so a run takes seconds and saves the
// cleared, black screen through the very same code.
//
// The link also sends every platform::FileWrite through a pace that waits
// for a tick of the BIOS timer before every few writes, so the save of the
// picture lasts about two seconds however fast the machine writes: long
// enough for a test to break into it once it sees the save under way. The
// writes themselves are the program's own.
//
// In place of the trace it writes to "C:\VECTORS.TXT" the vectors of
// interrupts 1Bh, 23h and 24h as they were when the program started,
// before it set its own: the next run's file shows whether this run put
// them back, whichever way it ended.
#include <stdint.h>

#include "platform/platform.h"

class Scene;
class Screen;

namespace {

const uint16_t Vectors[3] = {0x1B, 0x23, 0x24};
uint8_t vectorsAtStart[3][4];

// Reads the vectors from the interrupt table before start.S sets its
// handlers, which it does after the static initialisers.
struct VectorsAtStart {
  VectorsAtStart() {
    for (int v = 0; v < 3; ++v) {
      for (uint16_t i = 0; i < 4; ++i) {
        vectorsAtStart[v][i] = platform::ReadFarByte(0, (uint16_t)(Vectors[v] * 4 + i));
      }
    }
  }
} readAtStart;

// Writes between two waits: the save's 481 writes (the header and 480 rows)
// wait about 40 ticks of 55 ms.
const unsigned WritesPerTick = 12;
unsigned writes;

// The low byte of the BIOS tick count at 0040:006Ch, which the timer
// interrupt steps about 18.2 times a second.
uint8_t Tick() { return platform::ReadFarByte(0x40, 0x6C); }

char Hex(unsigned digit) { return (char)(digit < 10 ? '0' + digit : 'A' + digit - 10); }

}  // namespace

// platform::FileWrite itself, to which the link sends this name.
extern "C" bool __real__ZN8platform9FileWriteEsPKvt(int16_t handle, const void* data,
                                                    uint16_t length);

// Every WritesPerTick-th write waits for the tick count to step first.
extern "C" bool __wrap__ZN8platform9FileWriteEsPKvt(int16_t handle, const void* data,
                                                    uint16_t length) {
  if (writes++ % WritesPerTick == 0) {
    for (uint8_t start = Tick(); Tick() == start;) {
    }
  }
  return __real__ZN8platform9FileWriteEsPKvt(handle, data, length);
}

// One line per vector: "1B 0070:0123" (segment:offset).
extern "C" void __wrap__ZN5Scene6RenderER6Screen(Scene*, Screen&) {
  char text[3 * 14];
  int n = 0;
  for (int v = 0; v < 3; ++v) {
    text[n++] = Hex(Vectors[v] >> 4);
    text[n++] = Hex(Vectors[v] & 15);
    text[n++] = ' ';
    const uint8_t* p = vectorsAtStart[v];
    const uint8_t order[4] = {3, 2, 1, 0};  // segment high byte first
    for (int i = 0; i < 4; ++i) {
      if (i == 2) text[n++] = ':';
      text[n++] = Hex(p[order[i]] >> 4);
      text[n++] = Hex(p[order[i]] & 15);
    }
    text[n++] = '\r';
    text[n++] = '\n';
  }
  int16_t file = platform::FileCreate("C:\\VECTORS.TXT");
  if (file < 0) return;
  platform::FileWrite(file, text, (uint16_t)n);
  platform::FileClose(file);
}
