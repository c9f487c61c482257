// The VESA BIOS Extension: the three calls (their records are in
// platform/vbe_records.h), the hexadecimal formatter and the adapter report,
// and Fatal, which ends the program after one message line.
#ifndef GLINTO_DISPLAY_VBE_H
#define GLINTO_DISPLAY_VBE_H

#include <stdint.h>

#include "platform/vbe_records.h"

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
