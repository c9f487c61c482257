// A minimal headless platform for the 32-bit measuring build of the DOS
// program: a card with the one mode 112h (640 x 480 x 24 bits, a 64 KB
// window A at A000h with 64 KB granularity and a window routine), its frame
// buffer in memory, the console on the process's standard streams and the
// files in the current folder.
//
// Its routines stay as small as those of the DOS platform (a window byte is
// one store), so that the instructions counted are the core's own.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

namespace {

const uint16_t RomSegment = 0xC000;
const uint16_t OemOffset = 0x0100;
const uint16_t ModeListOffset = 0x0180;
const uint16_t WindowFuncOffset = 0x0400;
const char OemString[] = "Headless measuring card";
const uint16_t ModeList[] = {0x112, 0xFFFF};

const uint32_t FrameBytes = 16u * 65536u;
uint8_t Frame[FrameBytes];
uint32_t WindowBase = 0;

void Put16(uint8_t* at, uint16_t value) {
  at[0] = (uint8_t)value;
  at[1] = (uint8_t)(value >> 8);
}

void PutFar(uint8_t* at, uint16_t segment, uint16_t offset) {
  Put16(at, offset);
  Put16(at + 2, segment);
}

}  // namespace

namespace platform {

uint16_t VbeControllerInfo(uint8_t* record) {
  std::memset(record, 0, 256);
  std::memcpy(record, "VESA", 4);
  Put16(record + 4, 0x0200);
  PutFar(record + 6, RomSegment, OemOffset);
  PutFar(record + 14, RomSegment, ModeListOffset);
  Put16(record + 18, 64);  // 4 MB
  return 0x004F;
}

uint16_t VbeModeInfo(uint16_t mode, uint8_t* record) {
  if (mode != 0x112) return 0x014F;
  std::memset(record, 0, 256);
  Put16(record + 0, 0x001B);  // supported, extended information, colour, graphics
  record[2] = 0x07;           // window A: exists, readable, writable
  Put16(record + 4, 64);      // granularity, KB
  Put16(record + 6, 64);      // size, KB
  Put16(record + 8, 0xA000);
  PutFar(record + 12, RomSegment, WindowFuncOffset);
  Put16(record + 16, 1920);
  Put16(record + 18, 640);
  Put16(record + 20, 480);
  record[22] = 8;
  record[23] = 16;
  record[24] = 1;
  record[25] = 24;
  record[26] = 1;
  record[27] = 6;  // direct colour
  return 0x004F;
}

uint16_t VbeSetMode(uint16_t) { return 0x004F; }

void WindowControl(FarPtr, uint16_t, uint16_t position) {
  WindowBase = ((uint32_t)position * 65536u) % FrameBytes;
}

void WindowWrite(uint16_t, uint16_t offset, uint8_t value) { Frame[WindowBase + offset] = value; }

uint8_t WindowRead(uint16_t, uint16_t offset) { return Frame[WindowBase + offset]; }

void WindowFill(uint16_t, uint8_t value) { std::memset(Frame + WindowBase, value, 65536); }

void SetTextMode() {}

uint8_t ReadFarByte(uint16_t segment, uint16_t offset) {
  if (segment != RomSegment) return 0;
  if (offset >= OemOffset && offset < OemOffset + sizeof OemString) {
    return (uint8_t)OemString[offset - OemOffset];
  }
  if (offset >= ModeListOffset && offset < ModeListOffset + sizeof ModeList) {
    uint16_t word = ModeList[(offset - ModeListOffset) / 2];
    return (uint8_t)((offset - ModeListOffset) % 2 ? word >> 8 : word);
  }
  return 0;
}

void ConsoleWrite(const char* text, uint16_t length) {
  if (write(1, text, length) < 0) return;  // console errors are not examined
}

void ErrorWrite(const char* text, uint16_t length) {
  if (write(2, text, length) < 0) return;
}

void WaitForEnter() {
  char c;
  while (read(0, &c, 1) == 1) {
    if (c == '\n') return;
  }
}

int16_t FileCreate(const char* name) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return fd < 0 || fd > 32767 ? -1 : (int16_t)fd;
}

bool FileWrite(int16_t handle, const void* data, uint16_t length) {
  return write(handle, data, length) == (ssize_t)length;
}

bool FileClose(int16_t handle) { return close(handle) == 0; }

bool HasCoprocessor() { return true; }

void Exit(uint8_t code) { _exit(code); }

}  // namespace platform
