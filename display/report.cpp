// The adapter report: one line for the adapter, one for every mode that
// its list names.
#include "display/console.h"
#include "display/vbe.h"
#include "platform/platform.h"

namespace {

void WriteHex(uint16_t value, uint16_t minDigits) {
  HexString s = HexStr(value, minDigits);
  WriteChars(s.Digits, s.Length);
}

// Low byte first, as the card stores its words. The second offset wraps inside the segment, as
// real-mode addressing does.
uint16_t ReadFarWord(uint16_t segment, uint16_t offset) {
  return (uint16_t)(platform::ReadFarByte(segment, offset) |
                    platform::ReadFarByte(segment, (uint16_t)(offset + 1)) << 8);
}

void WriteOemText(platform::FarPtr oem) {
  if (oem == 0) return;
  uint16_t segment = platform::FarSegment(oem);
  uint16_t offset = platform::FarOffset(oem);
  // The text ends at its NUL; a string that runs on without one stops at
  // the end of its segment.
  for (uint32_t i = 0; i < 0x10000; ++i) {
    // The cast wraps the offset to the start of the segment, so a text may begin anywhere in it.
    // Each byte is written as it is read, and no buffer limits the length.
    char c = (char)platform::ReadFarByte(segment, (uint16_t)(offset + i));
    if (c == 0) break;
    WriteChars(&c, 1);
  }
}

// Completes a line of the mode list. A 640 x 480 mode of 24 bits with window A at A000h gives "
// $A000 Window=64K/64K banks - Graphic 640x480x16777216": the last figure is the number of
// colours, not the bits per pixel.
void WriteModeDescription(const ModeInfoBlock& info) {
  if (info.WinAAttributes & WindowExists) {
    WriteText(" $");
    WriteHex(info.WinASegment, 4);
  }
  if (info.WinBAttributes & WindowExists) {
    WriteText(" $");
    WriteHex(info.WinBSegment, 4);
  }
  WriteText(" Window=");
  WriteDecimal(info.WinSize);
  WriteText("K/");
  WriteDecimal(info.WinGranularity, 2);
  WriteText("K banks - ");
  WriteText(info.ModeAttributes & ModeGraphics ? "Graphic " : "Text    ");
  // The resolution and depth are printed only when the card says that it filled them in; otherwise
  // the line tells just colour from monochrome.
  if (info.ModeAttributes & ModeExtendedInfo) {
    WriteDecimal(info.XResolution);
    WriteText("x");
    WriteDecimal(info.YResolution);
    WriteText("x");
    WritePowerOfTwo(info.BitsPerPixel);
  } else {
    WriteText(info.ModeAttributes & ModeColor ? "color" : "b&w");
  }
}

}  // namespace

void ReportAdapter() {
  VbeInfoBlock vbe;
  if (!GetVbeInfo(vbe)) Fatal("Not a VESA card");

  WriteText("\x10 ");
  WriteOemText(vbe.OemStringPtr);
  WriteText(" (Ver ");
  // The high byte is the major version and the low byte the minor one: 0200h prints as 2.0.
  WriteDecimal(vbe.VbeVersion >> 8);
  WriteText(".");
  WriteDecimal(vbe.VbeVersion & 0xFF);
  WriteText(") ");
  // TotalMemory counts blocks of 64 KB, so 64 prints as 4096. The cast keeps the product in 32
  // bits.
  WriteDecimal((uint32_t)vbe.TotalMemory * 64);
  WriteText("Ko");
  WriteLineEnd();

  // The list is reached through a far pointer, so its words are fetched one by one; 8000h entries
  // of two bytes make up one whole segment.
  uint16_t segment = platform::FarSegment(vbe.VideoModePtr);
  uint16_t offset = platform::FarOffset(vbe.VideoModePtr);
  ModeInfoBlock info;
  // A list without its end mark stops where its segment ends.
  for (uint16_t entry = 0; entry < 0x8000; ++entry, offset = (uint16_t)(offset + 2)) {
    uint16_t mode = ReadFarWord(segment, offset);
    if (mode == EndOfModeList) break;
    WriteText(" mode ");
    WriteHex(mode, 3);
    WriteText("h at");
    // A mode that cannot be queried still gets its line, and the walk goes on. `info` is read only
    // after a successful call, since it is reused from mode to mode.
    if (!GetModeInfo(mode, info)) {
      WriteText("unavailable ???");
    } else if (!(info.ModeAttributes & ModeSupported)) {
      WriteText("unsupported ???");
    } else {
      WriteModeDescription(info);
    }
    WriteLineEnd();
  }
}
