/* Layout of the resident part (tests/rom): one segment from offset 0, the
 * code and data from the file, then the bss and the stack. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0;
  .text : {
    KEEP(*(.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  __file_end = .;
  .bss (NOLOAD) : {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  . = ALIGN(16);
  . += 2048;
  __stack_top = .;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.debug*) *(.init_array*) *(.ctors*) }
}
ASSERT(__stack_top <= 0xF000, "the resident part does not fit below the program")
