// VBEREC.COM: records what the VESA BIOS of this machine answers, so that
// the host build can replay the same adapter. The file "ADAPTER.VBE" holds,
// little-endian: the status word of function 4F00h and the 256-byte
// controller information record; then for each entry of the mode list a
// mode word and, unless it is FFFFh, the status word of function 4F01h and
// the 256-byte mode information record; then the 64 bytes at the OEM string
// pointer. Without VBE (4F00h unsupported) the list is empty and the OEM
// bytes are zeros, as they are for a nil OEM pointer.
#include <stdint.h>

#include "platform/platform.h"

namespace {

const char kFileName[] = "ADAPTER.VBE";
const uint16_t kEndOfList = 0xFFFF;
// A list without its end mark stops here; the file then ends the list with
// an end mark of its own.
const uint16_t kMaxModes = 1024;

int16_t file = -1;
bool written = true;

// The BIOS is given more room than the 256 bytes recorded, in case it fills
// more than a VBE 1.x record.
uint8_t controller[512];
uint8_t mode_info[512];

void Put(const void* data, uint16_t length) {
  if (!platform::FileWrite(file, data, length)) written = false;
}

void PutWord(uint16_t value) {
  uint8_t bytes[2] = {(uint8_t)(value & 0xFF), (uint8_t)(value >> 8)};
  Put(bytes, 2);
}

uint16_t Word(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

platform::FarPtr Far(const uint8_t* p) {
  return (platform::FarPtr)Word(p) | ((platform::FarPtr)Word(p + 2) << 16);
}

uint16_t FarWord(platform::FarPtr p, uint16_t index) {
  uint16_t offset = (uint16_t)(platform::FarOffset(p) + 2 * index);
  uint8_t low = platform::ReadFarByte(platform::FarSegment(p), offset);
  uint8_t high = platform::ReadFarByte(platform::FarSegment(p), (uint16_t)(offset + 1));
  return (uint16_t)(low | (high << 8));
}

void Say(const char* text) {
  uint16_t length = 0;
  while (text[length] != 0) ++length;
  platform::ConsoleWrite(text, length);
}

}  // namespace

int main() {
  file = platform::FileCreate(kFileName);
  if (file < 0) {
    const char text[] = "Cannot write ADAPTER.VBE\r\n";
    platform::ErrorWrite(text, sizeof text - 1);
    platform::Exit(1);
  }

  const uint16_t status = platform::VbeControllerInfo(controller);
  PutWord(status);
  Put(controller, 256);

  // Without VBE the record holds no pointers to follow.
  const bool supported = (status & 0xFF) == 0x4F;
  platform::FarPtr list = Far(controller + 14);
  for (uint16_t count = 0;; ++count) {
    uint16_t mode = supported && count < kMaxModes ? FarWord(list, count) : kEndOfList;
    PutWord(mode);
    if (mode == kEndOfList) break;
    for (uint16_t i = 0; i < sizeof mode_info; ++i) mode_info[i] = 0;
    PutWord(platform::VbeModeInfo(mode, mode_info));
    Put(mode_info, 256);
  }

  platform::FarPtr oem = Far(controller + 6);
  uint8_t text[64] = {};
  if (supported && oem != 0) {
    for (uint16_t i = 0; i < sizeof text; ++i) {
      text[i] = platform::ReadFarByte(platform::FarSegment(oem),
                                      (uint16_t)(platform::FarOffset(oem) + i));
    }
  }
  Put(text, sizeof text);

  if (!platform::FileClose(file) || !written) {
    const char failed[] = "Cannot write ADAPTER.VBE\r\n";
    platform::ErrorWrite(failed, sizeof failed - 1);
    platform::Exit(1);
  }
  Say("ADAPTER.VBE written\r\n");
  return 0;
}
