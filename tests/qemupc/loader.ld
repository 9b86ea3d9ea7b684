/* The PC loader: a boot sector at 0000:7C00, the rest of the loader after it,
   read by the boot sector; bss and stack below 7C00h. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
SECTIONS
{
  .boot 0x7C00 : { KEEP(*(.boot)) . = 510; SHORT(0xAA55) }
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) . = ALIGN(512); }
  __loader_end = .;
  .bss 0x0600 (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
  __bss_size = __bss_end - __bss_start;
  __stack_top = 0x7C00;
  /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) }
}
ASSERT(__bss_end <= 0x6C00, "the loader's bss leaves no stack")
ASSERT(__loader_end <= 0x7E00 + 127 * 512 - 512, "the loader is larger than the boot sector reads")
