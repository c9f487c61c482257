// Start-up and machine calls of the DOS .COM programs.
//
// The C++ code is 16-bit code of the kind "g++ -m16" emits: 32-bit operands
// and addresses in real mode, every call pushing a 32-bit return address
// (calll/retl), arguments in 32-bit stack slots, the result in EAX and
// EBX, ESI, EDI, EBP kept by the callee. The routines below follow that
// convention. DOS starts a .COM with CS = DS = ES = SS = its program segment
// prefix; the C++ code relies on DS = ES = SS throughout.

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

        // Static initialisers.
        movl    $__init_array_start, %ebx
1:      cmpl    $__init_array_end, %ebx
        jae     2f
        calll   *(%ebx)
        addl    $4, %ebx
        jmp     1b
2:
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
// glinto_before_exit gets it called first.
        .globl  glinto_exit
        .weak   glinto_before_exit
glinto_exit:
        movl    $glinto_before_exit, %eax
        testl   %eax, %eax
        jz      1f
        calll   *%eax
1:      movl    4(%esp), %eax
        movb    $0x4C, %ah
        int     $0x21
        hlt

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

// The register image of one BIOS or DOS call, as in dos_calls.h.
#define R_EAX 0
#define R_EBX 4
#define R_ECX 8
#define R_EDX 12
#define R_ESI 16
#define R_EDI 20
#define R_FLAGS 24

// void glinto_int10(Registers*), void glinto_int21(Registers*): one software
// interrupt with the general registers taken from the record and ES = DS;
// the registers and flags after it are stored back into the record. All
// other registers are kept.
.macro  SOFTWARE_INTERRUPT name, vector
        .globl  \name
\name:
        pushal
        pushw   %ds
        pushw   %es
        movw    %sp, %bp
        movw    40(%bp), %si
        pushw   %si
        movl    R_EAX(%si), %eax
        movl    R_EBX(%si), %ebx
        movl    R_ECX(%si), %ecx
        movl    R_EDX(%si), %edx
        movl    R_EDI(%si), %edi
        movl    R_ESI(%si), %esi
        pushw   %ds
        popw    %es
        int     $\vector
        pushfw
        pushl   %esi
        pushw   %cs
        popw    %ds
        movw    %sp, %bp
        movw    6(%bp), %si
        movl    %eax, R_EAX(%si)
        movl    %ebx, R_EBX(%si)
        movl    %ecx, R_ECX(%si)
        movl    %edx, R_EDX(%si)
        movl    %edi, R_EDI(%si)
        popl    %eax
        movl    %eax, R_ESI(%si)
        popw    %ax
        movzwl  %ax, %eax
        movl    %eax, R_FLAGS(%si)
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
