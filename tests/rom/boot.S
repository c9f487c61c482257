// The boot sector of the ROM test image (tests/rom): loads the resident part
// to 0060:0000 and the program to 1000:0100 with the BIOS's LBA disk reads
// (INT 13h, AH = 42h), then starts the resident part. The image's builder
// (image.py) writes the sector counts of both into the words at 1FAh and
// 1FCh; the resident part starts at sector 1, the program follows it.
        .code16
        .section .text
        .globl  _start
_start:
        cli
        xorw    %ax, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movw    $0x7C00, %sp
        sti
        cld
        ljmp    $0, $1f
1:      movb    %dl, drive
        movw    $0x0060, %bx
        movw    resident_sectors, %cx
        call    read
        movw    $0x1010, %bx
        movw    program_sectors, %cx
        call    read
        ljmp    $0x0060, $0

// Reads CX sectors to BX:0000 onwards from the sector in packet_lba, 16 at a
// time (8 KB, so that no read wraps its segment); packet_lba advances.
read:   jcxz    3f
        movw    $16, %ax
        cmpw    %ax, %cx
        jae     2f
        movw    %cx, %ax
2:      movw    %ax, packet_count
        movw    %bx, packet_segment
        pushw   %ax
        pushw   %bx
        pushw   %cx
        movb    $0x42, %ah
        movb    drive, %dl
        movw    $packet, %si
        int     $0x13
        popw    %cx
        popw    %bx
        popw    %ax
        jc      fail
        addw    %ax, packet_lba
        subw    %ax, %cx
        shlw    $5, %ax                 // 32 paragraphs a sector
        addw    %ax, %bx
        jmp     read
3:      ret

// A frame 'F' (fault) with the marker FFFFh for "the disk read failed",
// then the end of the machine.
fail:   movb    $'F', %al
        outb    %al, $0xE9
        movb    $0xFF, %al
        outb    %al, $0xE9
        movb    $2, %al
        outb    %al, $0xE9
        movb    $0, %al
        outb    %al, $0xE9
        movb    $0xFF, %al
        outb    %al, $0xE9
        outb    %al, $0xE9
        movw    $0x501, %dx
        outb    %al, %dx
4:      cli
        hlt
        jmp     4b

drive:  .byte   0
        .balign 4
packet: .byte   16, 0
packet_count:
        .word   0
        .word   0                       // offset
packet_segment:
        .word   0
packet_lba:
        .long   1, 0

        .org    0x1FA
resident_sectors:
        .word   0
program_sectors:
        .word   0
        .byte   0x55, 0xAA
