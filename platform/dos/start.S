// Start-up and machine calls of the DOS .COM programs.
//
// The C++ code is 16-bit code of the kind "g++ -m16" emits: 32-bit operands
// and addresses in real mode, every call pushing a 32-bit return address
// (calll/retl), arguments in 32-bit stack slots, the result in EAX and
// EBX, ESI, EDI, EBP kept by the callee. The routines below follow that
// convention. DOS starts a .COM with CS = DS = ES = SS = its program segment
// prefix; the C++ code relies on DS = ES = SS throughout.

#include "dos_calls.h"

        .code16

// The word that fills the unused stack.
#define STACK_PAINT 0x5A3C

        .section .note.GNU-stack, "", @progbits

        .section .start, "ax"
        .globl  _start
_start:
        cld
        // The word at offset 2 of the program segment prefix is the first
        // segment past the memory that DOS gave the program.
        movw    %cs, %ax
        movw    2, %bx
        subw    %ax, %bx
        cmpw    $__paragraphs_needed, %bx
        jb      .Lno_memory

        // Stack operations in real mode move SP only, while the compiled code
        // also addresses the stack through ESP: its upper half must be 0.
        movl    $__stack_top, %esp
        xorl    %ebp, %ebp

        // DOS does not clear the bss.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        // Paint the stack region, so that the deepest use of the stack can be
        // found afterwards (glinto_stack_unused).
        movw    $__stack_bottom, %di
        movw    $__stack_top, %cx
        subw    %di, %cx
        shrw    $1, %cx
        movw    $STACK_PAINT, %ax
        rep stosw

        // The DOS version, for the services that need 3.0 or 3.3: AL the
        // major number, AH the minor, stored as major * 256 + minor.
        movb    $0x30, %ah
        int     $0x21
        xchgb   %al, %ah
        movw    %ax, glinto_dos_version

        // Static initialisers.
        movl    $__init_array_start, %ebx
1:      cmpl    $__init_array_end, %ebx
        jae     2f
        calll   *(%ebx)
        addl    $4, %ebx
        jmp     1b
2:
        // The program's own Ctrl-Break, Ctrl-C and critical-error handlers.
        // DOS puts 23h and 24h back from the program segment prefix when
        // the program ends, however it ends; glinto_exit restores 1Bh.
        movw    $0x351B, %ax
        int     $0x21
        movw    %bx, old_int1b
        movw    %es, old_int1b + 2
        pushw   %ds
        popw    %es
        movw    $0x251B, %ax
        movw    $int1b_handler, %dx
        int     $0x21
        movw    $0x2523, %ax
        movw    $int23_handler, %dx
        int     $0x21
        movw    $0x2524, %ax
        movw    $int24_handler, %dx
        int     $0x21

        calll   main
        pushl   %eax
        calll   glinto_exit

.Lno_memory:
        movw    $0x4000, %ax
        movw    $2, %bx
        movw    $.Lno_memory_text_end - .Lno_memory_text, %cx
        movw    $.Lno_memory_text, %dx
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

.Lno_memory_text:
        .ascii  "Not enough memory\r\n"
.Lno_memory_text_end:

        .text

// void glinto_exit(uint32_t code): ends the program with the low byte of
// code as the exit code. A program that links a routine named
// glinto_before_exit gets it called first. A break that DOS noted but has
// not acted on is taken first, so that it does not reach the program that
// runs next (the shell would end its batch file).
        .globl  glinto_exit
        .weak   glinto_before_exit
glinto_exit:
        movb    $1, glinto_exiting
        movl    $glinto_before_exit, %eax
        testl   %eax, %eax
        jz      1f
        calll   *%eax
1:      cmpb    $0, glinto_break_noted
        je      2f
        // With interrupt 23h on an IRET, a line end on standard error makes
        // DOS check for the break (it does on every console output), and
        // function 0Ch drops the keys typed meanwhile, the BIOS's entry for
        // Ctrl-Break among them. DOS restores 23h when the program ends.
        movw    $0x2523, %ax
        movw    $3f, %dx
        int     $0x21
        movw    $0x4000, %ax
        movw    $2, %bx
        movw    $2, %cx
        movw    $4f, %dx
        int     $0x21
        movw    $0x0C00, %ax
        int     $0x21
2:      calll   glinto_restore_int1b
        movl    4(%esp), %eax
        movb    $0x4C, %ah
        int     $0x21
        hlt
3:      iret
4:      .ascii  "\r\n"

// void glinto_restore_int1b(void): the Ctrl-Break vector back as it was at
// start. A direct store, as the critical-error handler may make no DOS call.
        .globl  glinto_restore_int1b
glinto_restore_int1b:
        pushw   %ds
        pushl   %eax
        movl    %cs:old_int1b, %eax
        pushw   $0
        popw    %ds
        cli
        movl    %eax, 0x1B * 4
        sti
        popl    %eax
        popw    %ds
        retl

// Interrupt 1Bh, which the BIOS raises on Ctrl-Break: notes the break for
// the program's checkpoints (the trace and the save make no console call).
// Only during a wait for ENTER does it go on to DOS's handler, which ends
// the wait through interrupt 23h: elsewhere DOS would hold the break and
// hand it to whatever runs next.
int1b_handler:
        movb    $1, %cs:glinto_break_noted
        cmpb    $0, %cs:glinto_waiting
        jne     1f
        iret
1:      ljmpw   *%cs:old_int1b

// Interrupt 23h, which DOS raises on Ctrl-C or Ctrl-Break in one of its
// calls: glinto_break_in_dos clears up (with the compiled code's segment
// registers) and notes the break. On the IRET DOS repeats the call it was
// in with the registers the handler leaves; AX then asks for the DOS
// version instead, which returns at once, and the program ends at its next
// checkpoint. While a finished file is put in place the call goes on
// unchanged.
int23_handler:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %cs
        popw    %ds
        pushw   %cs
        popw    %es
        movzwl  %sp, %esp
        cld
        calll   glinto_break_in_dos
        testb   %al, %al
        jz      1f
        movw    %sp, %bp
        movw    $0x3000, 32(%bp)        // AX as pushal saved it
1:      popw    %es
        popw    %ds
        popal
        iret

// Interrupt 24h, DOS's critical error: answers Fail, so that the DOS call
// fails and the program handles it. DOS offers Fail from 3.0 on, and says
// in bit 3 of AH whether it takes it; where it does not, the answer is
// Abort, which ends the program at once: first text mode and the BIOS's
// Ctrl-Break handler come back (DOS itself restores 23h and 24h).
int24_handler:
        cmpb    $3, %cs:glinto_dos_version + 1     // the major number
        jb      1f
        testb   $0x08, %ah
        jz      1f
        movb    $3, %al
        iret
1:      calll   glinto_restore_int1b
        cmpb    $0, %cs:glinto_graphics_mode
        je      2f
        pushal
        movw    $0x0003, %ax
        int     $0x10
        popal
2:      movb    $2, %al
        iret

        .bss
        .globl  glinto_dos_version, glinto_break_noted, glinto_waiting, glinto_exiting
// The DOS version as major * 256 + minor (3.30 is 031Eh).
glinto_dos_version:
        .word   0
glinto_break_noted:
        .byte   0
// Set during a wait for ENTER.
glinto_waiting:
        .byte   0
// Set once glinto_exit has begun: a break no longer ends the run (the
// gauge's glinto_before_exit still writes its file).
glinto_exiting:
        .byte   0
        .balign 4
// The BIOS's (or DOS's) handler of interrupt 1Bh: offset, segment.
old_int1b:
        .long   0

        .text

// uint16_t glinto_stack_unused(void): bytes at the bottom of the stack region
// that still hold the start-up's paint, that is that no call has reached.
        .globl  glinto_stack_unused
glinto_stack_unused:
        pushl   %edi
        movl    $__stack_bottom, %edi
1:      cmpl    $__stack_top, %edi
        jae     2f
        cmpw    $STACK_PAINT, (%di)
        jne     2f
        addl    $2, %edi
        jmp     1b
2:      movl    %edi, %eax
        subl    $__stack_bottom, %eax
        popl    %edi
        retl

// void glinto_int10(Registers*), void glinto_int21(Registers*): one software
// interrupt with the general registers taken from the record (dos::Registers,
// at the offsets of dos_calls.h) and ES = DS; the registers and flags after
// it are stored back into the record. All other registers are kept.
.macro  SOFTWARE_INTERRUPT name, vector
        .globl  \name
\name:
        pushal
        pushw   %ds
        pushw   %es
        movw    %sp, %bp
        movw    40(%bp), %si
        pushw   %si
        movl    DOS_REGISTERS_EAX(%si), %eax
        movl    DOS_REGISTERS_EBX(%si), %ebx
        movl    DOS_REGISTERS_ECX(%si), %ecx
        movl    DOS_REGISTERS_EDX(%si), %edx
        movl    DOS_REGISTERS_EDI(%si), %edi
        movl    DOS_REGISTERS_ESI(%si), %esi
        pushw   %ds
        popw    %es
        int     $\vector
        pushfw
        pushl   %esi
        pushw   %cs
        popw    %ds
        movw    %sp, %bp
        movw    6(%bp), %si
        movl    %eax, DOS_REGISTERS_EAX(%si)
        movl    %ebx, DOS_REGISTERS_EBX(%si)
        movl    %ecx, DOS_REGISTERS_ECX(%si)
        movl    %edx, DOS_REGISTERS_EDX(%si)
        movl    %edi, DOS_REGISTERS_EDI(%si)
        popl    %eax
        movl    %eax, DOS_REGISTERS_ESI(%si)
        popw    DOS_REGISTERS_FLAGS(%si)
        popw    %si
        popw    %es
        popw    %ds
        popal
        cld
        retl
.endm

        SOFTWARE_INTERRUPT glinto_int10, 0x10
        SOFTWARE_INTERRUPT glinto_int21, 0x21

// void glinto_window_call(uint32_t func, uint32_t window, uint32_t position):
// far call of the adapter's window routine at func (offset in the low word,
// segment in the high word) with BH = 0 (set the position), BL = window and
// DX = position. The routine may change any register; all are restored.
        .globl  glinto_window_call
glinto_window_call:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %sp, %bp
        movb    48(%bp), %bl
        movb    $0, %bh
        movw    52(%bp), %dx
        lcallw  *44(%bp)
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        cld
        retl

// uint32_t glinto_window_probe(uint32_t func, uint32_t window, uint32_t
// position): the call of glinto_window_call, made so that a routine that
// returns with one word more taken from the stack than the far call pushed
// does not lose the program. Gives 1 when the routine returned to its call,
// 0 when it took the extra word; the window may have moved either way.
//
// Under the return address lies one more word, W. A routine that pops the
// return offset and then returns far makes the caller's CS its IP and W its
// CS, and leaves SP where it was before W was pushed: it lands at linear
// W * 16 + CS. W = ceil((15 * CS + sled) / 16) puts that address
// (16 * (W - CS) + sled + k) at offset sled + k of our segment, k from 0 to
// 15 as CS mod 16 decides, which is the sled: it slides into a far jump
// back to our code through a pointer reached by SS (ours, as the routine
// kept the stack; DS may not be).
        .globl  glinto_window_probe
glinto_window_probe:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %sp, %bp
        movw    $.Lwindow_unbalanced, window_landing
        movw    %cs, %ax
        movw    %ax, window_landing + 2
        movzwl  %ax, %eax
        imull   $15, %eax, %eax
        addl    $.Lwindow_sled + 15, %eax
        shrl    $4, %eax
        movb    48(%bp), %bl
        movb    $0, %bh
        movw    52(%bp), %dx
        pushw   %ax
        lcallw  *44(%bp)
        // Back at the call: W is still on the stack.
        addw    $2, %sp
        movb    $1, %ss:window_sound
        jmp     1f
.Lwindow_unbalanced:
        // From the sled, with W taken.
        movb    $0, %ss:window_sound
1:      popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        cld
        movzbl  window_sound, %eax
        retl

.Lwindow_sled:
        .fill   16, 1, 0x90             // nop
        ljmpw   *%ss:window_landing

        .bss
        .balign 4
// Where the sled jumps to: offset, segment (set by each probe).
window_landing:
        .long   0
// Whether the routine last probed returned to its call.
window_sound:
        .byte   0
