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

#include "platform/line_end.h"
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

platform::FarPtr MakeFar(uint16_t segment, uint16_t offset) {
  return ((platform::FarPtr)segment << 16) | offset;
}

// The line ends of the waits, as the DOS console has them.
LineEnds lineEnds;

}  // namespace

namespace platform {

uint16_t VbeControllerInfo(VbeInfoBlock& record) {
  std::memset(&record, 0, sizeof record);
  std::memcpy(record.VbeSignature, "VESA", 4);
  record.VbeVersion = 0x0200;
  record.OemStringPtr = MakeFar(RomSegment, OemOffset);
  record.VideoModePtr = MakeFar(RomSegment, ModeListOffset);
  record.TotalMemory = 64;  // 4 MB
  return VbeSuccess;
}

uint16_t VbeModeInfo(uint16_t mode, ModeInfoBlock& record) {
  if (mode != 0x112) return VbeCallFailed;
  std::memset(&record, 0, sizeof record);
  record.ModeAttributes = ModeSupported | ModeExtendedInfo | ModeColor | ModeGraphics;
  record.WinAAttributes = WindowExists | WindowReadable | WindowWritable;
  record.WinGranularity = 64;
  record.WinSize = 64;
  record.WinASegment = 0xA000;
  record.WinFuncPtr = MakeFar(RomSegment, WindowFuncOffset);
  record.BytesPerScanLine = 1920;
  record.XResolution = 640;
  record.YResolution = 480;
  record.XCharSize = 8;
  record.YCharSize = 16;
  record.NumberOfPlanes = 1;
  record.BitsPerPixel = 24;
  record.NumberOfBanks = 1;
  record.MemoryModel = MemoryModelDirectColor;
  return VbeSuccess;
}

uint16_t VbeSetMode(uint16_t) { return VbeSuccess; }

bool WindowControl(FarPtr, uint16_t, uint16_t position) {
  WindowBase = ((uint32_t)position * 65536u) % FrameBytes;
  return true;
}

void WindowWrite(uint16_t, uint16_t offset, uint8_t value) { Frame[WindowBase + offset] = value; }

uint8_t WindowRead(uint16_t, uint16_t offset) { return Frame[WindowBase + offset]; }

// The blocks as the DOS platform moves them, by string instructions the
// estimate prices per byte (a library call would not be counted).
void WindowWriteBlock(uint16_t, uint16_t offset, const uint8_t* data, uint16_t length) {
  uint8_t* to = Frame + WindowBase + offset;
  uint32_t count = length;
  __asm__ volatile("rep movsb" : "+D"(to), "+S"(data), "+c"(count) : : "memory");
}

void WindowReadBlock(uint16_t, uint16_t offset, uint8_t* data, uint16_t length) {
  const uint8_t* from = Frame + WindowBase + offset;
  uint32_t count = length;
  __asm__ volatile("rep movsb" : "+D"(data), "+S"(from), "+c"(count) : : "memory");
}

void WindowFillBlock(uint16_t, uint16_t offset, uint8_t value, uint16_t length) {
  uint8_t* to = Frame + WindowBase + offset;
  uint32_t count = length;
  __asm__ volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
}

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
  lineEnds.Begin();
  char c;
  while (read(0, &c, 1) == 1) {
    if (lineEnds.Ends(c)) return;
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

// The DOS build checks its break flag here, once per row: 480 tests of a
// byte in a whole run, nothing beside the tracing.
void Checkpoint() {}

bool HasCoprocessor() { return true; }

void Exit(uint8_t code) { _exit(code); }

}  // namespace platform
