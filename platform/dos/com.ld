/* A flat .COM image: loaded at 0100h of one 64 KB segment, startup code first. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

StackReserve = 0x800;

SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.startup)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    __bss_end = .;
  }

  /* Nothing runs constructors or destructors here, so an object that needs one must not link. */
  .structors (NOLOAD) : { KEEP(*(.preinit_array* .init_array* .ctors* .fini_array* .dtors*)) }
  ASSERT(SIZEOF(.structors) == 0, "global constructors or destructors would never run in a .COM program")

  ASSERT(__bss_end <= 0x10000 - StackReserve, "code, data and BSS leave no room for the stack")

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
