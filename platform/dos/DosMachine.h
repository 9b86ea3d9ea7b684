// Real-mode DOS as the programs' machine: the processor's registers for calls
// to DOS and the BIOS, and the memory outside the program's own segments.
#pragma once

#include <stdint.h>

// The registers an interrupt call takes and gives back.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  uint16_t flags = 0;  // after the call
  uint16_t es = 0;     // after the call
  uint16_t ds = 0;     // for the call: the segment of a DS:DX address
};

// The routines written in assembly take their argument on the stack and leave
// it there for the caller to remove, whatever convention the compiler's own
// calls use (regparm(0), cdecl).
extern "C" {
[[gnu::regparm(0), gnu::cdecl]] void DosInt10(Registers* registers);  // the BIOS video services
[[gnu::regparm(0), gnu::cdecl]] void DosInt16(Registers* registers);  // the BIOS keyboard services
[[gnu::regparm(0), gnu::cdecl]] void DosInt21(Registers* registers);  // DOS
void DosBreakHandler();                                               // int 1Bh and int 23h
void DosCriticalHandler();                                            // int 24h
extern uint16_t DosPspSegment;  // the program segment prefix, set at start-up
extern volatile uint8_t DosBreakPending;
}

namespace dos {

constexpr uint16_t CarryFlag = 0x0001;
constexpr uint16_t ZeroFlag = 0x0040;

// The segment of the program's data, bss and stack (DS = ES = SS).
inline uint16_t ProgramSegment() {
  uint16_t segment;
  asm volatile("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// The segment of the code, for the addresses of the interrupt handlers.
inline uint16_t CodeSegment() {
  uint16_t segment;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// An offset within the program's data segment (for a DS:DX address), or of a
// function within its code segment.
inline uint16_t OffsetOf(const void* address) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(address));
}

// A byte anywhere in the first megabyte. ES is put back at once: the
// compiler's string instructions count on ES = DS.
inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
               : "=&q"(value)
               : "r"(segment), "b"(offset)
               : "memory");
  return value;
}

inline void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("pushw %%es\n\tmovw %w0, %%es\n\tmovb %2, %%es:(%%bx)\n\tpopw %%es"
               :
               : "r"(segment), "b"(offset), "q"(value)
               : "memory");
}

inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(PeekByte(segment, offset) |
                               PeekByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

inline void PortOut(uint16_t port, uint8_t value) {
  asm volatile("outb %b0, %w1" : : "a"(value), "d"(port));
}

inline uint8_t PortIn(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "d"(port));
  return value;
}

}  // namespace dos
