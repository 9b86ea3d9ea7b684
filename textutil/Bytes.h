// Runs of bytes moved and filled at once: a sector out of the DMA buffer, a
// track side into the buffer it leaves by, a slot set to its filler. They are
// the compiler's memcpy and memset, which the DOS programs' run-time library
// makes of the processor's string instructions, so that taking a sector out
// of the DMA buffer costs the time before the next command little.
#pragma once

#include <stdint.h>

inline void CopyBytes(uint8_t* to, const uint8_t* from, uint16_t count) {
  __builtin_memcpy(to, from, count);
}

inline void FillBytes(uint8_t* to, uint8_t value, uint16_t count) {
  __builtin_memset(to, value, count);
}
