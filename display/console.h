// Text on the console, lines ending CR LF: the report and the messages go to
// standard output, the one error line of WriteErrorLine to standard error.
#ifndef GLINTO_DISPLAY_CONSOLE_H
#define GLINTO_DISPLAY_CONSOLE_H

#include <stdint.h>

void WriteChars(const char* text, uint16_t length);
// A NUL-terminated text.
void WriteText(const char* text);
void WriteLineEnd();
// Decimal, no leading zeros; right-aligned with blanks in `width` columns
// when it is shorter.
void WriteDecimal(uint32_t value, uint16_t width = 0);
// 2 to the power `exponent`, in decimal, exactly.
void WritePowerOfTwo(uint8_t exponent);

// One line on standard error, with its line end.
void WriteErrorLine(const char* text);

#endif
