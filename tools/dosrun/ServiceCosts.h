// What each BIOS and DOS service a program calls costs the PC's time. A
// service is code of its own (the BIOS's, DOS's) that runs on the same
// processor as the program, so most of its cost is a count of instructions,
// which take the time the runner gives every instruction; the rest is time no
// processor makes shorter: the ISA bus cycles of the video memory and of the
// display controller's ports (about a microsecond each, as the runner charges
// the program's own port accesses), and the hard disk that a file's bytes
// reach. The instruction counts are estimates of the work each service has to
// do (read its arguments, find its data, move the bytes), not measurements of
// a particular BIOS or DOS; docs/dos-build.md lists them with their reasons.
#pragma once

#include <stdint.h>

namespace dosrun {

struct ServiceCost {
  uint32_t instructions;  // of the service's own code
  uint32_t microseconds;  // of the bus and the devices, whatever the processor
};

namespace cost {

// Every service: the int instruction and the iret that ends the service (37
// and 22 clocks of a 386 in real mode, about twenty instructions' worth).
constexpr ServiceCost kCall{20, 0};
// DOS's entry and return around each of its functions: the registers saved,
// its own stack, the function found in its table.
constexpr ServiceCost kDosDispatch{150, 0};

// int 16h AH=01h: whether a key waits, from the keyboard buffer's head and
// tail in the BIOS data area; AH=00h also takes the key off the buffer.
constexpr ServiceCost kKeyPoll{30, 0};
constexpr ServiceCost kKeyRead{40, 0};

// int 10h AH=02h: the cursor's place in the BIOS data area and in the display
// controller's two cursor location registers (an index and a data write
// each: four port writes).
constexpr ServiceCost kSetCursor{60, 4};
// int 10h AH=03h and AH=0Fh: values from the BIOS data area.
constexpr ServiceCost kGetCursor{30, 0};
constexpr ServiceCost kVideoMode{20, 0};
// int 10h AH=09h: the cell's address from the cursor, the page and the
// columns; then each cell a character and its attribute written into the
// video memory on the ISA bus.
constexpr ServiceCost kCharacterCall{80, 0};
constexpr ServiceCost kCharacterCell{10, 1};
// int 10h AH=06h: each cell of the window blanked with a string store into
// the video memory.
constexpr ServiceCost kClearCell{1, 1};

// A character that DOS writes to the console (int 21h AH=02h, AH=09h, AH=40h
// to the screen): through the console driver to the BIOS teletype (int 10h
// AH=0Eh), which writes the cell (one bus cycle) and moves the cursor (four
// port writes) for each.
constexpr ServiceCost kTeletypeCharacter{150, 5};
// A line feed on the last row scrolls the screen: each cell of the rows below
// the first is read and written one row up (two bus cycles).
constexpr ServiceCost kScrollCell{1, 2};

// A read or write of a file: DOS finds the file's place and copies the bytes
// through its buffer, which holds one sector (512 bytes) of the hard disk. A
// write costs the disk's time for each sector it fills (the rest waits in the
// buffer), a read for each sector it needs that the buffer does not hold:
// a millisecond a sector, about the sustained rate of the hard disks of the
// time (500 KB a second).
constexpr ServiceCost kFileCall{100, 0};
constexpr ServiceCost kDiskSector{128, 1000};
constexpr uint32_t kDiskSectorBytes = 512;
// A change to the directory or a file's entry (create, open, close, delete,
// rename, find, commit): DOS works through the directory and the FAT, and a
// sector of each is read or written (a close or a commit also writes the
// sector the buffer holds).
constexpr ServiceCost kDirectory{500, 2 * 1000};
// Moving a file's position: arithmetic on the file's entry.
constexpr ServiceCost kFileSeek{50, 0};

}  // namespace cost
}  // namespace dosrun
