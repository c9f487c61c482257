// The records of the VESA BIOS Extension, byte for byte as the BIOS fills
// them, with the field names of the VBE standard: the controller
// information of function 4F00h, the mode information of 4F01h, and the
// words and bits that go with them. The one description of these layouts:
// the core, both platforms, VBEREC and the tests use it. Freestanding.
#ifndef GLINTO_PLATFORM_VBE_RECORDS_H
#define GLINTO_PLATFORM_VBE_RECORDS_H

#include <stdint.h>

// Status word of a VBE call, in AX: the low byte is 4Fh when the BIOS
// supports the function, the high byte 00h when the call succeeded.
const uint16_t VbeSuccess = 0x004F;
// Function supported, call failed.
const uint16_t VbeCallFailed = 0x014F;
// A BIOS without the function leaves AX, and the caller's record, alone.
inline bool VbeFunctionSupported(uint16_t status) { return (status & 0xFF) == 0x4F; }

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

// The entry that ends the mode list at VideoModePtr.
const uint16_t EndOfModeList = 0xFFFF;

// Mode information, VBE function 01h (the VBE 1.2 fields).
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
  uint16_t XResolution;  // pixels, or characters in text modes
  uint16_t YResolution;
  uint8_t XCharSize;
  uint8_t YCharSize;
  uint8_t NumberOfPlanes;
  uint8_t BitsPerPixel;
  uint8_t NumberOfBanks;
  uint8_t MemoryModel;
  uint8_t BankSize;  // KB
  uint8_t NumberOfImagePages;
  uint8_t Reserved1;  // 1
  // Direct colour modes: size and position of each colour field.
  uint8_t RedMaskSize;
  uint8_t RedFieldPosition;
  uint8_t GreenMaskSize;
  uint8_t GreenFieldPosition;
  uint8_t BlueMaskSize;
  uint8_t BlueFieldPosition;
  uint8_t RsvdMaskSize;
  uint8_t RsvdFieldPosition;
  uint8_t DirectColorModeInfo;
  uint8_t Reserved[216];
};
static_assert(sizeof(ModeInfoBlock) == 256, "ModeInfoBlock is 256 bytes");

// ModeAttributes bits.
const uint16_t ModeSupported = 0x0001;
const uint16_t ModeExtendedInfo = 0x0002;
const uint16_t ModeColor = 0x0008;
const uint16_t ModeGraphics = 0x0010;
// WinAAttributes / WinBAttributes bits.
const uint8_t WindowExists = 0x01;
const uint8_t WindowReadable = 0x02;
const uint8_t WindowWritable = 0x04;

// MemoryModel values.
const uint8_t MemoryModelText = 0x00;
const uint8_t MemoryModelPlanar = 0x03;
const uint8_t MemoryModelPackedPixel = 0x04;
const uint8_t MemoryModelDirectColor = 0x06;

#endif
