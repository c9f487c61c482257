/*
 * Turns texts and numbers into characters for the platform's two output streams. Standard output
 * goes through WriteChars, which takes an explicit length, so the number writers can pass digits
 * from local buffers without a closing NUL.
 */
#include "display/console.h"

#include "platform/platform.h"

namespace {

uint16_t TextLength(const char* text) {
  uint16_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

void WriteChars(const char* text, uint16_t length) { platform::ConsoleWrite(text, length); }

void WriteText(const char* text) { WriteChars(text, TextLength(text)); }

void WriteLineEnd() { WriteChars("\r\n", 2); }

void WriteDecimal(uint32_t value, uint16_t width) {
  char digits[10];
  uint16_t n = 0;
  // The lowest digit comes first, so the buffer fills from the back; ten places hold the largest
  // value, 4294967295. The body runs once even for 0, which prints one digit.
  do {
    digits[sizeof digits - 1 - n] = (char)('0' + value % 10);
    value /= 10;
    ++n;
  } while (value);
  for (uint16_t pad = n; pad < width; ++pad) WriteChars(" ", 1);
  WriteChars(digits + sizeof digits - n, n);
}

void WritePowerOfTwo(uint8_t exponent) {
  // Decimal digits, least significant first, doubled `exponent` times;
  // 2^255 has 77 digits.
  const uint16_t MaxDigits = 78;
  uint8_t digits[MaxDigits];
  uint16_t n = 1;
  digits[0] = 1;
  for (uint16_t e = 0; e < exponent; ++e) {
    uint8_t carry = 0;
    for (uint16_t i = 0; i < n; ++i) {
      uint8_t d = (uint8_t)(digits[i] * 2 + carry);
      // A doubled digit is at most 9 * 2 + 1 = 19, so the carry is 0 or 1. Doubling 16: 6 gives 2
      // carry 1, then 1 gives 3, which makes 32.
      carry = d >= 10;
      digits[i] = (uint8_t)(carry ? d - 10 : d);
    }
    if (carry) digits[n++] = 1;
  }
  char text[MaxDigits];
  for (uint16_t i = 0; i < n; ++i) text[i] = (char)('0' + digits[n - 1 - i]);
  WriteChars(text, n);
}

void WriteErrorLine(const char* text) {
  platform::ErrorWrite(text, TextLength(text));
  platform::ErrorWrite("\r\n", 2);
}
