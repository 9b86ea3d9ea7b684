/* The DOS programs: an MZ executable in the small model. The code has a 64 KiB
   segment of its own (CS); the read-only data, data, bss and stack share a
   second one (DS = ES = SS). Both start at offset 0, so near code addresses
   (calls, function pointers, vtables, switch tables) are CS offsets and near
   data addresses are DS offsets, as the compiler's 16-bit code takes them.
   The data segment starts in the image right after the code, on a paragraph:
   the start-up finds it as CS + __code_paragraphs, so the executable needs no
   relocations. The 32-byte MZ header comes first in the file and belongs to
   neither segment.

   Nothing reads bytes of the code segment through DS: the code holds
   instructions only (the start-up's few words of its own are reached with a
   CS override), every constant lies in the data segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 0x2C00;   /* a whole run needs about 5 KiB: the rest is for BIOS and resident programs */
__stack_paint = 0x5A;   /* the byte the stack is painted with at start-up */
MAX_SHIFT = 512;       /* paragraphs the start-up may move the program up: DmaSafeShift of 8 KiB */
SEGMENT_LIMIT = 0xFFF0; /* the most either segment may hold */

SECTIONS
{
  /* The header's own address is far from the segments'; only its place in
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
    SHORT(__code_paragraphs)                    /* SS: the data segment */
    SHORT(__stack_top)                          /* SP */
    SHORT(0)                                    /* checksum */
    SHORT(_start)                               /* IP */
    SHORT(0)                                    /* CS, from the load segment */
    SHORT(0x1C)                                 /* relocation table */
    SHORT(0)                                    /* overlay */
    LONG(0)
  }

  /* The code segment. */
  .text 0 : AT(32)
  {
    KEEP(*(.startup))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_size = SIZEOF(.text);
  __code_paragraphs = __code_size / 16;

  /* The data segment, from offset 0 again. Its first bytes hold nothing, so
     that no object has the address 0 of a null pointer. */
  .rodata 0 : AT(32 + __code_size)
  {
    LONG(0)
    *(.rodata .rodata.*)
  }
  /* Each later section is loaded where its offset in the segment says: left
     to itself the linker would also align the load address of a section that
     wants 32-byte alignment, and the bytes would land 16 bytes off the
     offsets the code uses. */
  .init_array : AT(32 + __code_size + ADDR(.init_array))
  {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : AT(32 + __code_size + ADDR(.data)) { *(.data .data.*) }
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

  __file_size = 32 + __code_size + __image_end;
  __bss_size = __bss_end - __bss_start;
  __stack_size = __stack_top - __stack_low;
  __image_paragraphs = __code_paragraphs + (__image_end + 15) / 16;
  __extent_paragraphs = __code_paragraphs + (__stack_top + 15) / 16;
  __min_alloc = (__stack_top - __image_end + 15) / 16 + MAX_SHIFT;

  /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) *(.fini_array*) *(.dtors) }
}

ASSERT(__code_size <= SEGMENT_LIMIT, "the DOS program's code does not fit its 64 KiB code segment: see the .map")
ASSERT(__stack_top <= SEGMENT_LIMIT, "the DOS program's data, bss and stack do not fit their 64 KiB data segment: see the .map")
/* The start-up copies the image up with a routine it puts at the bottom of
   the stack area: the copy (of whole paragraphs) must never reach it. */
ASSERT(__stack_low >= __image_end + 15 + MAX_SHIFT * 16 + __dos_mover_size, "no room below the stack for the move")
