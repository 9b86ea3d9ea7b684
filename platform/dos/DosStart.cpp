// The start-up of the DOS programs and the few routines that must be written
// in the processor's own terms: entering the program, calling DOS and the BIOS,
// and the handlers for Ctrl-Break and critical errors.
//
// DOS loads the image at some segment L and enters it with CS = L, DS = ES =
// the PSP. The code segment is L, the data segment (DS = ES = SS) L plus the
// code's paragraphs (dos.ld). Before anything else the program moves itself up
// by the few paragraphs that keep the driver's DMA buffer inside one 64 KiB
// physical page (DmaSafeShift), continues in the moved copy, clears its bss,
// paints its stack so that the deepest use can be measured afterwards, runs the
// static constructors and calls main.
//
// The routines are 16-bit code proper (.code16); the compiler's code around them
// is 32-bit code run in real mode (.code16gcc), so calls push 4-byte return
// addresses and arguments are 4 bytes each.
#include <stdint.h>

#include "driver/FloppyController.h"
#include "platform/Startup.h"
#include "platform/dos/LoadPlacement.h"

extern "C" {

// The paragraphs to move up by, for the start-up (which knows no C++ names),
// given where DOS has loaded the data segment. The start-up's calls pass their
// arguments on the stack and remove them again (regparm(0), cdecl).
[[gnu::regparm(0), gnu::cdecl]] uint16_t DosStartShift(uint32_t dataSegment) {
  return DmaSafeShift(static_cast<uint16_t>(dataSegment),
                      static_cast<uint16_t>(reinterpret_cast<uintptr_t>(SectorBuffer)),
                      sizeof SectorBuffer);
}

[[noreturn, gnu::regparm(0), gnu::cdecl]] void DosAfterMain(int status) { ExitProgram(status); }

}  // extern "C"

asm(R"(
  .pushsection .startup, "ax"
  .code16
  .globl _start
_start:
  cli
  cld
  movw %ds, %bp                 # the PSP
  movw %cs, %ax                 # where DOS loaded the code
  addw $__code_paragraphs, %ax  # and the data, right above it
  movw %ax, %ds
  movw %ax, %es
  movw %ax, %ss
  movl $__stack_top, %esp       # a stack in the memory DOS gave (minalloc)
  movzwl %ax, %eax
  pushl %eax
  calll DosStartShift
  addl $4, %esp
  movw %cs, %bx
  addw %ax, %bx                 # the code segment to run in
  # The moved program must end inside the memory DOS gave it.
  movw %bp, %es
  movw %es:2, %cx               # the first segment past the program's memory
  movw %ds, %dx
  movw %dx, %es
  movw %bx, %dx
  addw $__extent_paragraphs, %dx
  jc 9f
  cmpw %cx, %dx
  ja 9f
  # Up by the shift, code and data together. The routine that copies would be
  # overwritten under its own feet: a copy of it runs from the bottom of the
  # stack area instead, far above what is copied, and returns into the moved
  # code.
  movw $DosMover, %si
  movw $__stack_low, %di
  movw $__dos_mover_size, %cx
  rep movsb %cs:(%si), %es:(%di)
  pushw %bx
  pushw $1f
  pushw %ds
  pushw $__stack_low
  movw %cs, %ax
  movw $__image_paragraphs, %dx
  lretw
1:
  movw %cs, %ax
  addw $__code_paragraphs, %ax
  movw %ax, %ds
  movw %ax, %es
  movw %ax, %ss
  movl $__stack_top, %esp
  movw $__bss_start, %di
  movw $__bss_size, %cx
  xorb %al, %al
  rep stosb
  movw %bp, DosPspSegment
  movw $__stack_low, %di
  movw $__stack_size, %cx
  movb $__stack_paint, %al
  rep stosb
  sti
  movw $__init_array_start, %si
2:
  cmpw $__init_array_end, %si
  jae 3f
  calll *(%si)
  addw $4, %si
  jmp 2b
3:
  xorl %eax, %eax               # argc and argv, unused: 0 in registers and
  xorl %edx, %edx               # on the stack, for either calling convention
  pushl $0
  pushl $0
  calll main
  pushl %eax
  calll DosAfterMain
9:
  movw $DosNoMemoryMessage, %dx
  movb $0x09, %ah
  int $0x21
  movw $0x4C08, %ax
  int $0x21

  .pushsection .rodata
DosNoMemoryMessage:
  .ascii "Not enough memory.\r\n$"
  .popsection

# The image moved up, DX paragraphs from segment AX to segment BX, a paragraph
# at a time from the top down, since the two overlap. Position-independent: it
# runs from wherever the start-up has copied it.
DosMover:
4:
  decw %dx
  movw %ax, %cx
  addw %dx, %cx
  movw %cx, %ds
  movw %bx, %cx
  addw %dx, %cx
  movw %cx, %es
  xorw %si, %si
  xorw %di, %di
  movw $16, %cx
  rep movsb
  testw %dx, %dx
  jnz 4b
  lretw
DosMoverEnd:
  .globl __dos_mover_size
  .set __dos_mover_size, DosMoverEnd - DosMover

# Ctrl-Break (int 1Bh from the BIOS keyboard handler, int 23h from DOS) is only
# noted here; the program stops at its next key test or delay, where it can put
# the drive and the files in order first. The handler may interrupt any code,
# DOS's and the BIOS's too: it finds the program's data from its own CS.
  .globl DosBreakHandler
DosBreakHandler:
  pushw %ds
  pushw %ax
  movw %cs, %ax
  addw $__code_paragraphs, %ax
  movw %ax, %ds
  movb $1, DosBreakPending
  popw %ax
  popw %ds
  iret

# A critical error (a drive not ready, a write-protected disk) fails the DOS call
# that met it, which then reports its error to the program instead of asking
# "Abort, Retry, Fail?" over the program's screen.
  .globl DosCriticalHandler
DosCriticalHandler:
  movb $3, %al
  iret

# DosInt10/16/21(Registers*): the interrupt with the registers of the record,
# and the record filled with what the interrupt gives back. Every 32-bit
# register is kept: BIOS and resident programs owe the compiler's code nothing.
.macro CALL_INTERRUPT name, number
  .globl \name
\name:
  pushal
  movl 36(%esp), %esi
  pushw %si
  movw 2(%si), %bx
  movw 4(%si), %cx
  movw 6(%si), %dx
  movw 10(%si), %di
  movw 0(%si), %ax
  pushw 8(%si)
  movw 16(%si), %ds
  popw %si
  int $\number
  pushfw
  pushw %si
  pushw %ss
  popw %ds
  movw %sp, %bp
  movw 4(%bp), %si
  movw %ax, 0(%si)
  movw %bx, 2(%si)
  movw %cx, 4(%si)
  movw %dx, 6(%si)
  movw %di, 10(%si)
  movw %es, 14(%si)
  popw 8(%si)
  popw 12(%si)
  popw %si
  pushw %ss
  popw %es
  cld
  popal
  retl
.endm
  CALL_INTERRUPT DosInt10, 0x10
  CALL_INTERRUPT DosInt16, 0x16
  CALL_INTERRUPT DosInt21, 0x21

  .code16gcc
  .popsection
)");
