// The VESA BIOS Extension: its two information records, the three calls,
// the hexadecimal formatter and the adapter report, and Fatal, which ends
// the program after one message line.
#ifndef GLINTO_DISPLAY_VBE_H
#define GLINTO_DISPLAY_VBE_H

#include <stdint.h>

// Controller information, VBE function 00h (the 256-byte VBE 1.x layout).
struct __attribute__((packed)) VbeInfoBlock {
  uint8_t VbeSignature[4];
  uint16_t VbeVersion;
  uint32_t OemStringPtr;  // far pointer: offset word, then segment word
  uint32_t Capabilities;
  uint32_t VideoModePtr;  // far pointer to mode numbers ended by FFFFh
  uint16_t TotalMemory;   // in 64 KB blocks
  uint8_t Reserved[236];
};
static_assert(sizeof(VbeInfoBlock) == 256, "VbeInfoBlock is 256 bytes");

// Mode information, VBE function 01h.
struct __attribute__((packed)) ModeInfoBlock {
  uint16_t ModeAttributes;
  uint8_t WinAAttributes;
  uint8_t WinBAttributes;
  uint16_t WinGranularity;  // KB
  uint16_t WinSize;         // KB
  uint16_t WinASegment;
  uint16_t WinBSegment;
  uint32_t WinFuncPtr;  // far address of the window routine
  uint16_t BytesPerScanLine;
  uint16_t XResolution;
  uint16_t YResolution;
  uint8_t XCharSize;
  uint8_t YCharSize;
  uint8_t NumberOfPlanes;
  uint8_t BitsPerPixel;
  uint8_t NumberOfBanks;
  uint8_t MemoryModel;
  uint8_t BankSize;
  uint8_t NumberOfImagePages;
  uint8_t Reserved[226];
};
static_assert(sizeof(ModeInfoBlock) == 256, "ModeInfoBlock is 256 bytes");

// ModeAttributes bits.
const uint16_t ModeSupported = 0x0001;
const uint16_t ModeExtendedInfo = 0x0002;
const uint16_t ModeColor = 0x0008;
const uint16_t ModeGraphics = 0x0010;
// WinAAttributes / WinBAttributes bit: the window exists.
const uint8_t WindowExists = 0x01;

// Each call succeeds only when the whole status word is 004Fh: function
// supported (low byte 4Fh) and successful (high byte 00h).
bool GetVbeInfo(VbeInfoBlock& info);
bool GetModeInfo(uint16_t mode, ModeInfoBlock& info);
bool SetVbeMode(uint16_t mode);

// Writes the message and a line end to standard output and ends the program
// with exit code 1.
[[noreturn]] void Fatal(const char* message);

// Up to 255 upper-case hexadecimal digits.
struct HexString {
  uint8_t Length;
  char Digits[255];
};

// `value` in hexadecimal, zero-padded to at least `minDigits` digits (at
// most 255); never cut.
HexString HexStr(uint16_t value, uint16_t minDigits);

// Describes the adapter and every mode of its list on standard output; ends
// the program with "Not a VESA card" when there is no VBE.
void ReportAdapter();

#endif
