// The machine calls of the DOS build, as the start-up code provides them.
// start.S includes this header too, for the offsets of the register record.
#ifndef GLINTO_PLATFORM_DOS_DOS_CALLS_H
#define GLINTO_PLATFORM_DOS_DOS_CALLS_H

// Where start.S finds each register in the record.
#define DOS_REGISTERS_EAX 0
#define DOS_REGISTERS_EBX 4
#define DOS_REGISTERS_ECX 8
#define DOS_REGISTERS_EDX 12
#define DOS_REGISTERS_ESI 16
#define DOS_REGISTERS_EDI 20
#define DOS_REGISTERS_FLAGS 24

#ifndef __ASSEMBLER__

#include <stddef.h>
#include <stdint.h>

namespace dos {

// The general registers before and after one software interrupt, each as a
// real-mode call sees it: EAX, its low word AX and that word's bytes AL and
// AH overlay one another as in the processor.
struct Registers {
  union {
    uint32_t eax;
    uint16_t ax;
    struct {
      uint8_t al, ah;
    };
  };
  union {
    uint32_t ebx;
    uint16_t bx;
    struct {
      uint8_t bl, bh;
    };
  };
  union {
    uint32_t ecx;
    uint16_t cx;
    struct {
      uint8_t cl, ch;
    };
  };
  union {
    uint32_t edx;
    uint16_t dx;
    struct {
      uint8_t dl, dh;
    };
  };
  union {
    uint32_t esi;
    uint16_t si;
  };
  union {
    uint32_t edi;
    uint16_t di;
  };
  uint16_t flags;  // after the call only

  bool Carry() const { return (flags & 1) != 0; }
};

static_assert(offsetof(Registers, eax) == DOS_REGISTERS_EAX);
static_assert(offsetof(Registers, ebx) == DOS_REGISTERS_EBX);
static_assert(offsetof(Registers, ecx) == DOS_REGISTERS_ECX);
static_assert(offsetof(Registers, edx) == DOS_REGISTERS_EDX);
static_assert(offsetof(Registers, esi) == DOS_REGISTERS_ESI);
static_assert(offsetof(Registers, edi) == DOS_REGISTERS_EDI);
static_assert(offsetof(Registers, flags) == DOS_REGISTERS_FLAGS);
// The low word and its low byte start where the register does, the high
// byte one further: the processor is little-endian.
static_assert(offsetof(Registers, ax) == DOS_REGISTERS_EAX);
static_assert(offsetof(Registers, al) == DOS_REGISTERS_EAX);
static_assert(offsetof(Registers, ah) == DOS_REGISTERS_EAX + 1);
static_assert(offsetof(Registers, dl) == DOS_REGISTERS_EDX);
static_assert(offsetof(Registers, dh) == DOS_REGISTERS_EDX + 1);

// The software interrupts that the programs call.
enum class Interrupt : uint8_t { Video = 0x10, Dos = 0x21 };

// The offset of `p` in the program's one segment, for DX, SI or DI.
inline uint16_t Offset(const void* p) { return (uint16_t)(uintptr_t)p; }

}  // namespace dos

extern "C" {
// Interrupt 10h or 21h with the registers of `r` and ES = DS; `r` receives
// the registers and flags after the call.
void glinto_int10(dos::Registers* r);
void glinto_int21(dos::Registers* r);
// Far call of the adapter's window routine: BH = 0, BL = window, DX = position.
void glinto_window_call(uint32_t func, uint32_t window, uint32_t position);
// The same call, surviving a routine that takes one word more from the stack
// than the far call pushed: 1 when the routine returned to its call, 0 when
// it took that word.
uint32_t glinto_window_probe(uint32_t func, uint32_t window, uint32_t position);
// Ends the program with exit code `code`.
[[noreturn]] void glinto_exit(uint32_t code);
// Bytes at the bottom of the stack region that the program never reached.
uint16_t glinto_stack_unused();
}

namespace dos {

// Interrupt `vector` with the registers of `r` and ES = DS (so that DX or
// DI address the program's data); `r` gets the registers and flags after it.
inline void Call(Interrupt vector, Registers& r) {
  if (vector == Interrupt::Video) {
    glinto_int10(&r);
  } else {
    glinto_int21(&r);
  }
}

// Function AX of `vector` with BX, CX and DX, the other registers 0: the
// registers and flags after it.
inline Registers Call(Interrupt vector, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
                      uint16_t dx = 0) {
  Registers r = {};
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  Call(vector, r);
  return r;
}

}  // namespace dos

#endif  // __ASSEMBLER__

#endif
