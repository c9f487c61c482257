// The resident part's entry points (tests/rom): its start, the INT 21h
// entry, the handler of CPU faults and the copy of a far buffer to port E9h.
// It runs at 0060:0000 with a stack of its own; the C++ part (resident.cpp)
// is code of the kind "g++ -m16" emits and takes DS = ES = SS = CS.
        .code16
        .section .note.GNU-stack, "", @progbits

        .section .start, "ax"
        .globl  _start
_start:
        cli
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp
        sti
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   resident_start
        // The program: CS = DS = ES = SS = its PSP, a zero word on the stack.
        cli
        movw    $0x1000, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        xorl    %esp, %esp
        pushw   $0
        sti
        xorl    %eax, %eax
        xorl    %ebx, %ebx
        xorl    %ecx, %ecx
        xorl    %edx, %edx
        xorl    %esi, %esi
        xorl    %edi, %edi
        xorl    %ebp, %ebp
        movw    $0xFF, %cx
        ljmp    $0x1000, $0x100

        .text

// INT 21h: the caller's registers to `regs`, the call made by dos_call on
// the resident stack, the registers back from `regs` and the carry flag of
// regs.flags into the flags that IRET restores.
        .globl  int21_entry
int21_entry:
        movl    %eax, %cs:regs + 0
        movl    %ebx, %cs:regs + 4
        movl    %ecx, %cs:regs + 8
        movl    %edx, %cs:regs + 12
        movl    %esi, %cs:regs + 16
        movl    %edi, %cs:regs + 20
        movw    %ds, %cs:regs + 24
        movw    %es, %cs:regs + 26
        movl    %ebp, %cs:caller_ebp
        movw    %fs, %cs:caller_fs
        movw    %gs, %cs:caller_gs
        movw    %ss, %cs:caller_ss
        movl    %esp, %cs:caller_esp
        movw    %sp, %bp
        movw    4(%bp), %ax
        movw    %ax, %cs:regs + 28
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp
        sti
        cld
        calll   dos_call
        cli
        movw    %cs:caller_ss, %ss
        movl    %cs:caller_esp, %esp
        movw    %sp, %bp
        movw    %cs:regs + 28, %ax
        movw    %ax, 4(%bp)
        movl    %cs:caller_ebp, %ebp
        movw    %cs:caller_fs, %fs
        movw    %cs:caller_gs, %gs
        movl    %cs:regs + 0, %eax
        movl    %cs:regs + 4, %ebx
        movl    %cs:regs + 8, %ecx
        movl    %cs:regs + 12, %edx
        movl    %cs:regs + 16, %esi
        movl    %cs:regs + 20, %edi
        movw    %cs:regs + 26, %es
        movw    %cs:regs + 24, %ds
        iret

// A divide error (vector 0) or an invalid opcode (vector 6): a program that
// is lost. A frame 'F' with the vector and the CS:IP of the fault, then the
// end of the machine.
.macro  FAULT vector
        .globl  fault\vector
fault\vector:
        cli
        movb    $\vector, %ah
        jmp     fault
.endm
        FAULT   0
        FAULT   6
fault:  movw    %sp, %bp
        movb    $'F', %al
        outb    %al, $0xE9
        movb    %ah, %al
        outb    %al, $0xE9
        movb    $4, %al
        outb    %al, $0xE9
        movb    $0, %al
        outb    %al, $0xE9
        movw    0(%bp), %ax             // IP
        outb    %al, $0xE9
        movb    %ah, %al
        outb    %al, $0xE9
        movw    2(%bp), %ax             // CS
        outb    %al, $0xE9
        movb    %ah, %al
        outb    %al, $0xE9
        movw    $0x501, %dx
        outb    %al, %dx
1:      hlt
        jmp     1b

// void out_far(uint32_t segment, uint32_t offset, uint32_t length): the
// bytes at segment:offset to port E9h.
        .globl  out_far
out_far:
        pushl   %ebp
        pushl   %esi
        pushw   %ds
        movw    %sp, %bp
        movw    14(%bp), %ax
        movw    18(%bp), %si
        movw    22(%bp), %cx
        movw    $0xE9, %dx
        movw    %ax, %ds
        rep outsb
        popw    %ds
        popl    %esi
        popl    %ebp
        retl

        .bss
caller_ebp:
        .long   0
caller_esp:
        .long   0
caller_ss:
        .word   0
caller_fs:
        .word   0
caller_gs:
        .word   0
