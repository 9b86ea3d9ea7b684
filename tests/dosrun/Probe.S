# A small DOS program that exercises one service of the runner at a time,
# chosen by the first letter of its parameters. Linked flat at offset 0 of the
# load image; the tests put the MZ header in front of it.
        .code16
        .text
        .globl  start
start:
        jmp     main
        .org    16
# Paragraph 1 of the image: reached through a relocated segment.
marker: .ascii  "relocated\n"
marker_end:
        .org    32
reloc_site:
        .word   1                       # image segment + 1 once relocated
psp:    .word   0

main:
        mov     %ds, %cs:psp
        push    %cs
        pop     %ds
        mov     psp, %es
        mov     %es:0x82, %al
        cmp     $'e', %al
        je      echo
        cmp     $'f', %al
        je      files
        cmp     $'k', %al
        je      keys
        cmp     $'t', %al
        je      timer
        cmp     $'i', %al
        je      ticks
        cmp     $'p', %al
        je      speaker
        cmp     $'d', %al
        je      disk
        cmp     $'b', %al
        je      brk
        cmp     $'s', %al
        je      stack
        cmp     $'c', %al
        je      crash
        cmp     $'m', %al
        je      modify
        cmp     $'v', %al
        je      services
        int     $0x13                   # not served
        mov     $0x4C00, %ax
        int     $0x21

# --- output helpers --------------------------------------------------------
# Writes CX bytes from DS:DX to standard output.
write:
        mov     $0x40, %ah
        mov     $1, %bx
        int     $0x21
        ret
# Writes AX as four hexadecimal digits and a space.
hex:
        push    %cx
        mov     $4, %cx
1:      rol     $4, %ax
        push    %ax
        and     $0x0F, %al
        add     $'0', %al
        cmp     $'9', %al
        jbe     2f
        add     $7, %al
2:      mov     %al, %dl
        mov     $0x02, %ah
        int     $0x21
        pop     %ax
        loop    1b
        mov     $' ', %dl
        mov     $0x02, %ah
        int     $0x21
        pop     %cx
        ret
newline:
        mov     $'\n', %dl
        mov     $0x02, %ah
        int     $0x21
        ret
exit:                                   # with AL
        mov     $0x4C, %ah
        int     $0x21

# --- e: the tail, the environment, the relocation, the memory top ----------
echo:
        push    %ds
        mov     psp, %ds
        mov     $0x81, %dx
        xor     %ch, %ch
        mov     0x80, %cl
        inc     %cx                     # and its CR
        call    write
        pop     %ds
        call    newline
        # Every string of the environment on a line, then the program's name.
        mov     psp, %es
        mov     %es:0x2C, %ax
        push    %ds
        mov     %ax, %ds
        xor     %si, %si
3:      cmpb    $0, (%si)
        je      5f
        mov     %si, %dx
4:      inc     %si
        cmpb    $0, -1(%si)
        jne     4b
        mov     %si, %cx
        sub     %dx, %cx
        dec     %cx
        call    write
        call    newline
        jmp     3b
5:      mov     1(%si), %ax
        call    hex
        lea     3(%si), %dx
        mov     %dx, %si
6:      inc     %si
        cmpb    $0, -1(%si)
        jne     6b
        mov     %si, %cx
        sub     %dx, %cx
        dec     %cx
        call    write
        pop     %ds
        call    newline
        # The marker through the relocated segment.
        push    %ds
        mov     reloc_site, %ds
        xor     %dx, %dx
        mov     $(marker_end - marker), %cx
        call    write
        pop     %ds
        mov     %cs, %ax
        call    hex
        mov     reloc_site, %ax
        call    hex
        mov     psp, %es
        mov     %es:2, %ax
        call    hex
        mov     $0x62, %ah
        int     $0x21
        mov     %bx, %ax
        call    hex
        call    newline
        mov     $42, %al
        jmp     exit

# --- f: files ---------------------------------------------------------------
files:
        mov     $0x1A, %ah              # the DTA
        mov     $dta, %dx
        int     $0x21
        mov     $out_name, %dx          # create, write, cut, write, close
        call    create
        mov     %ax, %bx
        mov     $0x40, %ah
        mov     $5, %cx
        mov     $payload, %dx
        int     $0x21
        call    hex
        mov     $0x4200, %ax
        xor     %cx, %cx
        mov     $2, %dx
        int     $0x21
        call    hex
        mov     $0x40, %ah
        xor     %cx, %cx
        int     $0x21
        mov     $0x40, %ah
        mov     $1, %cx
        mov     $payload, %dx
        int     $0x21
        mov     $0x3E, %ah
        int     $0x21
        mov     $0, %ax                 # only the carry tells
        call    result
        mov     $out_name, %dx          # a second create of the same name
        call    create
        call    newline
        mov     $out_name, %dx          # found, named in the DTA
        call    find
        mov     $(dta + 0x1E), %dx
        mov     $12, %cx
        call    write
        call    newline
        mov     $lower_name, %dx        # found as DOS finds it: either case, * a pattern
        call    find
        mov     $star_name, %dx
        call    find
        mov     $nodir_name, %dx
        call    find
        mov     $0x3E, %ah              # a handle that is not open
        mov     $9, %bx
        int     $0x21
        call    result
        call    newline
        mov     $0, %al
        jmp     exit
create:
        mov     $0x5B, %ah
        xor     %cx, %cx
        int     $0x21
        jmp     result
find:
        mov     $0x4E, %ah
        mov     $0x3F, %cx
        int     $0x21
# Shows the carry as C or -, then AX.
result:
        pushf
        push    %ax
        mov     $'-', %dl
        jnc     7f
        mov     $'C', %dl
7:      mov     $0x02, %ah
        int     $0x21
        pop     %ax
        push    %ax
        call    hex
        pop     %ax
        popf
        ret

# --- k: keys ------------------------------------------------------------------
# Whether a key waits (Z: none, K: one), then four keys read.
keys:
        mov     $0x01, %ah
        int     $0x16
        mov     $'Z', %dl
        jz      8f
        mov     $'K', %dl
8:      mov     $0x02, %ah
        int     $0x21
        mov     $4, %si
19:     mov     $0x00, %ah
        int     $0x16
        xor     %ah, %ah
        call    hex
        dec     %si
        jnz     19b
        call    newline
        mov     $0, %al
        jmp     exit

# --- t: the timer ---------------------------------------------------------------
# Shows the read-back status of channel 0, then waits 59660 input clocks (50 ms)
# by polling the latched count.
timer:
        mov     $0xE2, %al
        out     %al, $0x43
        in      $0x40, %al
        xor     %ah, %ah
        call    hex
        call    newline
        call    wait50ms
        mov     $0, %al
        jmp     exit
wait50ms:
        call    latch
        mov     %ax, %bx
        xor     %edi, %edi              # clocks waited, counted by twos
9:      call    latch
        mov     %bx, %cx
        sub     %ax, %cx                # mode 3 counts down by two a clock
        mov     %ax, %bx
        movzx   %cx, %ecx
        add     %ecx, %edi
        cmp     $(2 * 59660), %edi
        jb      9b
        ret
latch:
        mov     $0x00, %al
        out     %al, $0x43
        in      $0x40, %al
        mov     %al, %ah
        in      $0x40, %al
        xchg    %al, %ah
        ret

# --- i: the BIOS tick, counted as a PC takes IRQ 0 -------------------------------
# With interrupts off, waits for channel 0's output to rise (a tick), sets the
# flag and reads the tick count at 0040:006C once the PC has taken the
# interrupt (after the instruction that follows sti); then, with interrupts
# on, waits for the next rise and reads the count right after each look at
# the output. Shows each count less the one before its wait.
ticks:
        xor     %ax, %ax
        mov     %ax, %es
        cli
        mov     %es:0x46C, %si
        call    output0_low
1:      call    output0
        jz      1b
        sti
        nop
        mov     %es:0x46C, %ax
        sub     %si, %ax
        call    hex
        mov     %es:0x46C, %si
        call    output0_low
2:      mov     $0xE2, %al              # read-back: channel 0's status
        out     %al, $0x43
        in      $0x40, %al
        mov     %es:0x46C, %dx          # in the same stretch of code as the look
        test    $0x80, %al
        jz      2b
        mov     %dx, %ax
        sub     %si, %ax
        call    hex
        call    newline
        mov     $0, %al
        jmp     exit
# Channel 0's output in ZF (set while it is low).
output0:
        mov     $0xE2, %al
        out     %al, $0x43
        in      $0x40, %al
        test    $0x80, %al
        ret
# Waits while the output is high.
output0_low:
        call    output0
        jnz     output0_low
        ret

# --- p: channel 2 of the timer, the speaker's --------------------------------
# Counts 59659 input clocks (50 ms) down on channel 2 in mode 0, its gate on
# and the speaker off, and polls its output at port 61h until it rises; shows
# port 61h before the wait and after it. Then 1193 clocks (1 ms) more, counting
# the turns of the wait in memory, and shows that count.
speaker:
        in      $0x61, %al
        and     $0xFC, %al
        or      $0x01, %al
        out     %al, $0x61
        mov     $0xB0, %al              # channel 2, low byte then high, mode 0
        out     %al, $0x43
        mov     $0x0B, %al              # 59659 = E90Bh
        out     %al, $0x42
        mov     $0xE9, %al
        out     %al, $0x42
        in      $0x61, %al
        xor     %ah, %ah
        call    hex
1:      in      $0x61, %al
        test    $0x20, %al
        jz      1b
        xor     %ah, %ah
        call    hex
        mov     $0xB0, %al
        out     %al, $0x43
        mov     $0xA9, %al              # 1193 = 04A9h
        out     %al, $0x42
        mov     $0x04, %al
        out     %al, $0x42
        movw    $0, turns
2:      incw    turns
        in      $0x61, %al
        test    $0x20, %al
        jz      2b
        mov     turns, %ax
        call    hex
        call    newline
        mov     $0, %al
        jmp     exit

# --- d: one sector from the emulated controller by DMA ------------------------
disk:
        sti
        mov     $0x1C, %al              # motor A on, out of reset, DMA and IRQ
        mov     $0x3F2, %dx
        out     %al, %dx
        call    wait_irq
        mov     $10, %si                # the motor up to speed
18:     call    wait50ms
        dec     %si
        jnz     18b
        mov     $4, %si
10:     mov     $0x08, %al              # SENSE INTERRUPT STATUS for each drive
        call    command
        call    result_byte
        call    result_byte
        dec     %si
        jnz     10b
        mov     $2, %al                 # 250 kb/s
        mov     $0x3F7, %dx
        out     %al, %dx
        mov     $0x03, %al              # SPECIFY
        call    command
        mov     $0xDF, %al
        call    command
        mov     $0x02, %al
        call    command
        # DMA channel 2: device to memory, into `sector`.
        mov     %cs, %ax
        mov     $16, %cx
        mul     %cx                     # DX:AX = the segment's physical base
        add     $sector, %ax
        adc     $0, %dx
        mov     %ax, %bx
        mov     $0x06, %al
        out     %al, $0x0A
        out     %al, $0x0C
        mov     $0x46, %al
        out     %al, $0x0B
        mov     %bl, %al
        out     %al, $0x04
        mov     %bh, %al
        out     %al, $0x04
        mov     %dl, %al
        out     %al, $0x81
        mov     $0xFF, %al
        out     %al, $0x05
        xor     %al, %al
        out     %al, $0x05
        mov     $0x02, %al
        out     %al, $0x0A
        mov     $read_data, %si         # READ DATA of C0 H0 R1 N1
        mov     $9, %di
11:     lodsb
        call    command
        dec     %di
        jnz     11b
        call    wait_irq
        mov     $7, %di
12:     call    result_byte
        dec     %di
        jnz     12b
        mov     $0x0C, %al              # motor off
        mov     $0x3F2, %dx
        out     %al, %dx
        mov     $sector, %dx
        mov     $256, %cx
        mov     $0x40, %ah              # the bytes themselves: to standard error,
        mov     $2, %bx                 # which the runner passes on as they are
        int     $0x21
        mov     $0, %al
        jmp     exit
# Waits for bit 7 of 0040:003E, then clears it.
wait_irq:
        push    %es
        mov     $0x40, %ax
        mov     %ax, %es
13:     testb   $0x80, %es:0x3E
        jz      13b
        andb    $0x7F, %es:0x3E
        pop     %es
        ret
command:
        mov     %al, %ah
        mov     $0x3F4, %dx
14:     in      %dx, %al
        and     $0xC0, %al
        cmp     $0x80, %al
        jne     14b
        mov     %ah, %al
        inc     %dx
        out     %al, %dx
        ret
result_byte:
        mov     $0x3F4, %dx
15:     in      %dx, %al
        and     $0xC0, %al
        cmp     $0xC0, %al
        jne     15b
        inc     %dx
        in      %dx, %al
        ret

# --- b: Ctrl-Break through the program's own vector ----------------------------
brk:
        mov     $0x351B, %ax
        int     $0x21
        mov     %es, %ax
        call    hex
        mov     %bx, %ax
        call    hex
        mov     $0x251B, %ax
        mov     $on_break, %dx
        int     $0x21
        sti
16:     jmp     16b
on_break:
        push    %cs
        pop     %ds
        mov     $broken, %dx
        mov     $(broken_end - broken), %cx
        call    write
        mov     $3, %al
        jmp     exit

# --- s: a deep stack ------------------------------------------------------------
stack:
        mov     $1000, %cx
17:     push    %cx
        loop    17b
        add     $2000, %sp
        mov     $0, %al
        jmp     exit

# --- m: code the program changes after it has run ------------------------------
# Runs a routine, changes the value it loads, runs it again; shows both values.
modify:
        call    changed
        call    hex
        movw    $0x5678, changed + 1
        call    changed
        call    hex
        call    newline
        mov     $0, %al
        jmp     exit
changed:
        mov     $0x1234, %ax
        ret

# --- v: one BIOS or DOS service, called 100 times -------------------------------
# The second parameter names it: k a key poll (int 16h AH=01h), g a character
# the BIOS writes into its cell (int 10h AH=09h), o ten characters to standard
# output (int 21h AH=40h), w 600 bytes written to a new file (the same). With a
# 0 after the letter, each call is one instruction that calls nothing, so that
# the two runs differ by the services' time alone.
.macro  hundred_calls load, vector
        cmpb    $'0', %es:0x85
        je      2f
1:      \load
        int     $\vector
        dec     %si
        jnz     1b
        jmp     svc_done
2:      \load
        mov     %ax, %ax
        dec     %si
        jnz     2b
        jmp     svc_done
.endm
services:
        mov     $out_name, %dx          # the file, made in both runs alike
        call    create
        mov     %ax, %di
        mov     psp, %es
        mov     %es:0x84, %al
        mov     $100, %si
        cmp     $'k', %al
        je      svc_key
        cmp     $'g', %al
        je      svc_glyph
        cmp     $'o', %al
        je      svc_output
        cmp     $'w', %al
        je      svc_write
        jmp     svc_done
svc_key:
        hundred_calls "mov $0x01, %ah", 0x16
svc_glyph:
        mov     $0x0007, %bx
        mov     $1, %cx
        hundred_calls "mov $0x0978, %ax", 0x10
svc_output:
        mov     $1, %bx
        mov     $10, %cx
        mov     $tenfold, %dx
        hundred_calls "mov $0x40, %ah", 0x21
svc_write:
        mov     %di, %bx
        mov     $600, %cx
        mov     $sector, %dx
        hundred_calls "mov $0x40, %ah", 0x21
svc_done:
        mov     $0, %al
        jmp     exit

# --- c: an instruction no processor has ------------------------------------------
crash:
        .byte   0x0F, 0xFF

out_name:   .asciz "OUT.BIN"
lower_name: .asciz "out.bin"
star_name:  .asciz "A:\\*.BIN"
nodir_name: .asciz "NODIR\\OUT.BIN"
payload:    .ascii "ABCDE"
tenfold:    .ascii "xxxxxxxxxx"
broken:     .ascii "break\n"
broken_end:
read_data:  .byte  0x46, 0x00, 0, 0, 1, 1, 1, 0x1B, 0xFF
dta:        .fill  43, 1, 0
turns:      .word  0
sector:     .fill  600, 1, 0
