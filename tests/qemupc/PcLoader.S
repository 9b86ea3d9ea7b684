# The start of the PC loader that runs a DOS program on QEMU's PC without DOS:
# the boot sector SeaBIOS starts from the hard disk, and the few routines that
# need the processor's own terms (the int 21h entry, entering the program).
#
# The boot sector reads the 254 sectors after it (the rest of the loader, the
# parameter sector, the program) to 0000:7E00 and calls LoaderMain. Segment 0
# is the loader's: code and data at 7C00h up, bss and stack below.
  .code16
  .section .boot, "ax"
  .globl _start
_start:
  cli
  ljmp $0, $1f
1:
  xorw %ax, %ax
  movw %ax, %ds
  movw %ax, %es
  movw %ax, %ss
  movl $__stack_top, %esp
  sti
  cld
  movw $BootPacket, %si
  movb $0x42, %ah            # extended read: the disk address packet at DS:SI
  int $0x13                  # DL: the drive SeaBIOS booted from
  jc 9f
  movw $BootPacket2, %si     # one call takes at most 127 sectors: the rest
  movb $0x42, %ah
  int $0x13
  jc 9f
  movw $__bss_start, %di
  movw $__bss_size, %cx
  xorb %al, %al
  rep stosb
  calll LoaderMain
9:
  movb $'B', %al             # the disk could not be read: "B" and QEMU ends
  outb %al, $0xE9
  movb $0x7D, %al
  outb %al, $0xF4
  hlt
  jmp 9b

  .balign 4
BootPacket:
  .byte 16, 0
  .word 127                  # sectors, as many as one call may take
  .word 0x7E00, 0            # where to (offset, segment)
  .long 1, 0                 # from LBA 1
BootPacket2:
  .byte 16, 0
  .word 127
  .word 0, 0x17C0            # 7E00h + 127 * 512
  .long 128, 0

  .text
# int 21h: the registers saved on the program's stack, copied into Frame (in
# segment 0), Dos21 called on the loader's stack, the frame copied back.
  .globl Int21Entry
Int21Entry:
  pushw %ds
  pushw %es
  pushal
  movw %ss, %cs:SavedSs
  movl %esp, %cs:SavedEsp
  cld
  movw %ss, %ax
  movw %ax, %ds
  movw %sp, %si
  xorw %ax, %ax
  movw %ax, %es
  movw %ax, %ss
  movl $__stack_top, %esp
  movw $frame, %di
  movw $FRAME_SIZE, %cx
  rep movsb
  movw %ax, %ds
  pushl $frame
  calll Dos21
  addl $4, %esp
  movw %cs:SavedSs, %ax
  movw %ax, %es
  movw %cs:SavedEsp, %di
  movw $frame, %si
  movw $FRAME_SIZE, %cx
  cld
  rep movsb
  movw %cs:SavedSs, %ss
  movl %cs:SavedEsp, %esp
  popal
  popw %es
  popw %ds
  iret
  .set FRAME_SIZE, 42          # pushal, ES, DS, and IP, CS, FLAGS of the int

# int 20h: the end of the program, as int 21h AX=4C00h.
  .globl Int20Entry
Int20Entry:
  movw $0x4C00, %ax
  int $0x21

# What the program's int 23h and 24h find before it takes them over.
  .globl IretEntry
IretEntry:
  iret

# EnterProgram(cs, ip, ss, sp, psp): the MZ program started as DOS starts it.
  .globl EnterProgram
EnterProgram:
  movl %esp, %ebp
  movw 20(%ebp), %ax           # psp
  movw 12(%ebp), %bx           # ss
  movw 16(%ebp), %cx           # sp
  movw 4(%ebp), %dx            # cs
  movw 8(%ebp), %si            # ip
  cli
  movw %bx, %ss
  movzwl %cx, %esp
  sti
  pushw %dx
  pushw %si
  movw %ax, %ds
  movw %ax, %es
  xorl %eax, %eax
  xorl %ebx, %ebx
  xorl %ecx, %ecx
  xorl %edx, %edx
  xorl %esi, %esi
  xorl %edi, %edi
  xorl %ebp, %ebp
  lretw

  .data
SavedSs: .word 0
SavedEsp: .long 0
  .section .note.GNU-stack,"",@progbits
