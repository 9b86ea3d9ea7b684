// Where the program's segment must lie so that the 8237 can reach the whole
// sector buffer. The DMA controller's address counter is 16 bits wide and the
// page register above it is not counted up: a transfer that runs over a 64 KiB
// physical boundary wraps to the start of the same page, lands outside the
// buffer, and every sector still reads as good. DOS may load the program
// anywhere, so the start-up moves the program up until the buffer lies inside
// one page.
#pragma once

#include <stdint.h>

// The fewest paragraphs (16 bytes) that the program, loaded at `loadSegment`,
// must move up so that the bytes `bufferOffset` .. `bufferOffset + bufferSize - 1`
// of its segment lie inside one 64 KiB physical page. 0 when they do already.
// For a buffer of at most 64 KiB the answer is at most (bufferSize + 15) / 16.
uint16_t DmaSafeShift(uint16_t loadSegment, uint16_t bufferOffset, uint16_t bufferSize);
