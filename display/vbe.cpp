/*
 * Puts the platform's VESA calls behind plain true-or-false results, so callers need not know the
 * status word. Fatal is the common way out when such a call fails, and HexStr formats numbers
 * without touching the console.
 */
#include "display/vbe.h"

#include "display/console.h"
#include "platform/platform.h"

bool GetVbeInfo(VbeInfoBlock& info) { return platform::VbeControllerInfo(info) == VbeSuccess; }

bool GetModeInfo(uint16_t mode, ModeInfoBlock& info) {
  return platform::VbeModeInfo(mode, info) == VbeSuccess;
}

bool SetVbeMode(uint16_t mode) { return platform::VbeSetMode(mode) == VbeSuccess; }

void Fatal(const char* message) {
  WriteText(message);
  WriteLineEnd();
  platform::Exit(1);
}

HexString HexStr(uint16_t value, uint16_t minDigits) {
  static const char DigitTable[] = "0123456789ABCDEF";
  // Keeps the zero padding below inside the scratch buffer.
  if (minDigits > sizeof(HexString::Digits)) minDigits = sizeof(HexString::Digits);
  // Digits are built from the back of a scratch buffer, then moved to the
  // front.
  char scratch[sizeof(HexString::Digits)];
  uint16_t n = 0;
  // Takes four bits at a time, lowest digit first, and gives one digit even for 0. 112h with a
  // minimum of 4 becomes 0112.
  do {
    scratch[sizeof scratch - 1 - n] = DigitTable[value & 0xF];
    value = (uint16_t)(value >> 4);
    ++n;
  } while (value != 0);
  while (n < minDigits) {
    scratch[sizeof scratch - 1 - n] = '0';
    ++n;
  }
  HexString s;
  s.Length = (uint8_t)n;
  for (uint16_t i = 0; i < n; ++i) s.Digits[i] = scratch[sizeof scratch - n + i];
  return s;
}
