/* Layout of a DOS .COM program: one 64 KB segment, loaded at offset 100h
 * behind the program segment prefix. Code, read-only data and data come from
 * the file; the bss and the stack follow it and are set up by the start-up.
 * GLINTO_STACK_SIZE is given on the link command line.
 *
 * The link makes an ELF file (unused sections can only be dropped there);
 * objcopy turns it into the flat .COM image, from 100h to __file_end. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.start))
    *(.text .text.*)
  }
  .rodata : {
    *(.rodata .rodata.*)
  }
  .data : {
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    KEEP(*(SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.ctors))
    __init_array_end = .;
    __fini_array_start = .;
    KEEP(*(.fini_array*)) KEEP(*(.dtors*))
    __fini_array_end = .;
    *(.data .data.*)
  }
  __file_end = .;

  .bss (NOLOAD) : {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }

  . = ALIGN(16);
  __stack_bottom = .;
  . += GLINTO_STACK_SIZE;
  __stack_top = .;

  /DISCARD/ : {
    *(.eh_frame*) *(.comment) *(.note*) *(.debug*)
  }
}

/* Paragraphs of memory that the program needs from its segment start. */
__paragraphs_needed = (__stack_top + 15) / 16;

/* The program segment prefix takes 100h bytes, so the file may hold at most
 * 65,279 bytes. Real-mode stack operations move SP only, so the top of the
 * stack must stay below the 64 KB boundary. */
ASSERT(__file_end - 0x100 <= 65279, "the .COM file is larger than 65,279 bytes")
ASSERT(__stack_top <= 0xFFF0, "code + data + bss + stack do not fit the 64 KB segment")
ASSERT(__fini_array_end == __fini_array_start, "destructor tables are not run on DOS")
