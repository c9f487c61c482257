// The machine calls of the DOS build, as the start-up code provides them.
#ifndef GLINTO_PLATFORM_DOS_DOS_CALLS_H
#define GLINTO_PLATFORM_DOS_DOS_CALLS_H

#include <stdint.h>

namespace dos {

// The general registers before and after one software interrupt.
struct Registers {
  uint32_t eax;
  uint32_t ebx;
  uint32_t ecx;
  uint32_t edx;
  uint32_t esi;
  uint32_t edi;
  uint32_t flags;  // after the call only
};

const uint32_t Carry = 1;

}  // namespace dos

extern "C" {
// Interrupt 10h or 21h with the registers of `r` and ES = DS; `r` receives
// the registers and flags after the call.
void glinto_int10(dos::Registers* r);
void glinto_int21(dos::Registers* r);
// Far call of the adapter's window routine: BH = 0, BL = window, DX = position.
void glinto_window_call(uint32_t func, uint32_t window, uint32_t position);
// Ends the program with exit code `code`.
[[noreturn]] void glinto_exit(uint32_t code);
// Bytes at the bottom of the stack region that the program never reached.
uint16_t glinto_stack_unused();
}

#endif
