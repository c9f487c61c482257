// Linked into GLINTOSK.COM only: when the program ends, the number of stack
// bytes that the run has used at its deepest goes to the file "STACK.TXT"
// as one decimal line.
#include <stdint.h>

#include "platform/dos/dos_calls.h"
#include "platform/platform.h"

extern "C" char __stack_bottom[];
extern "C" char __stack_top[];

extern "C" void glinto_before_exit() {
  uint16_t size = (uint16_t)(__stack_top - __stack_bottom);
  uint16_t used = (uint16_t)(size - glinto_stack_unused());
  char text[8];
  int n = 0;
  char digits[6];
  int d = 0;
  do {
    digits[d++] = (char)('0' + used % 10);
    used = (uint16_t)(used / 10);
  } while (used != 0);
  while (d > 0) text[n++] = digits[--d];
  text[n++] = '\r';
  text[n++] = '\n';
  int16_t file = platform::FileCreate("STACK.TXT");
  if (file < 0) return;
  platform::FileWrite(file, text, (uint16_t)n);
  platform::FileClose(file);
}
