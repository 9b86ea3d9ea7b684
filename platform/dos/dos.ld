/* The DOS programs: an MZ executable whose code, data, bss and stack share one
   64 KiB segment (CS = DS = ES = SS once started), so it needs no relocations.
   Offsets in the segment start at 0; the 32-byte MZ header comes first in the
   file and is not part of the segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 0x2400;   /* a whole run needs about 4 KiB: the rest is for BIOS and resident programs */
__stack_paint = 0x5A;   /* the byte the stack is painted with at start-up */
MAX_SHIFT = 512;       /* paragraphs the start-up may move the program up: DmaSafeShift of 8 KiB */

SECTIONS
{
  /* The header's own address is far from the segment's; only its place in
     the file (LMA 0) matters. */
  .mzheader 0x100000 : AT(0)
  {
    SHORT(0x5A4D)                               /* "MZ" */
    SHORT(__file_size % 512)                    /* bytes in the last page */
    SHORT((__file_size + 511) / 512)            /* pages of 512 bytes */
    SHORT(0)                                    /* relocations */
    SHORT(2)                                    /* header paragraphs */
    SHORT(__min_alloc)                          /* bss, stack and room to move up */
    SHORT(0xFFFF)                               /* all memory DOS has */
    SHORT(0)                                    /* SS, from the load segment */
    SHORT(__stack_top)                          /* SP */
    SHORT(0)                                    /* checksum */
    SHORT(_start)                               /* IP */
    SHORT(0)                                    /* CS, from the load segment */
    SHORT(0x1C)                                 /* relocation table */
    SHORT(0)                                    /* overlay */
    LONG(0)
  }

  .text 0 : AT(32)
  {
    KEEP(*(.startup))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array :
  {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;

  .bss (NOLOAD) : ALIGN(16)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  .stack (NOLOAD) : ALIGN(16)
  {
    __stack_low = .;
    . += STACK_SIZE;
    __stack_top = .;
  }

  __file_size = 32 + __image_end;
  __bss_size = __bss_end - __bss_start;
  __stack_size = __stack_top - __stack_low;
  __extent_paragraphs = (__stack_top + 15) / 16;
  __min_alloc = (__stack_top - __image_end + 15) / 16 + MAX_SHIFT;

  /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) *(.fini_array*) *(.dtors) }
}

ASSERT(__stack_top <= 0xFFF0, "the DOS program (code, data, bss and stack) does not fit its 64 KiB segment: see the .map")
/* The start-up copies the image up from the bottom of the stack area: the
   copy must never reach it. */
ASSERT(__stack_low >= __image_end + MAX_SHIFT * 16 + 4, "no room below the stack for the move")
