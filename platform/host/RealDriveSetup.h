// The real floppy drives the settings choose, for the programs on a Linux host:
//   DISC_DRIVE_A, DISC_DRIVE_B   a device node (/dev/fd0, /dev/fd1) in that drive
// With neither set, /dev/fd0 is drive A: and /dev/fd1 drive B: when they exist.
// One machine serves a run: a device in one drive and a disk image in the other
// is refused, and so are fault scripts, which only the emulated drive plays.
#pragma once

#include "base/Services.h"

namespace host {

// The machine over the drives the settings choose, each opened and checked;
// `sectorBuffer` is where its transfers land. Null when the settings choose the
// emulated PC instead, or name no drive and neither /dev/fd0 nor /dev/fd1 has
// a drive behind it. A drive that cannot be used ends the program with a
// message on standard error (exit status 1 when the kernel has no raw
// commands, 2 otherwise).
Machine* RealDrivesFromSettings(Timer& timer, uint8_t* sectorBuffer, uint32_t sectorBufferSize);

}  // namespace host
