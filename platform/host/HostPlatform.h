// Start-up on a Linux host: the terminal console and keyboard, POSIX files, the
// command line, and the floppy machine that the settings choose:
//   DISC_DRIVE_A, DISC_DRIVE_B   a disk image file: an emulated controller with
//                                that disk in that drive
//   DISC_FAULTS_A, DISC_FAULTS_B fault scripts for the emulated drives
//   DISC_CLOCK                   "virtual" (the default) or "real"
#pragma once

#include <stdint.h>

// Binds the platform for the whole run. `sectorBuffer` is the driver's DMA
// buffer, which an emulated machine places in its physical memory. A setting
// that cannot be used ends the program with a message on standard error.
void StartHostPlatform(int argc, char** argv, uint8_t* sectorBuffer, uint32_t sectorBufferSize);

// Ends the program with an exit status, restoring the terminal first.
[[noreturn]] void ExitProgram(int status);
