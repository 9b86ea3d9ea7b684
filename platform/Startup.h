// Start-up and exit, as each machine the programs run on provides them: the
// entry point of both programs is the same on all of them.
//
// On a Linux host the machine is chosen by the settings:
//   DISC_DRIVE_A, DISC_DRIVE_B   a floppy drive's device node (/dev/fd0): the
//                                real drive, through the kernel's floppy
//                                driver; or a disk image file: an emulated
//                                controller with that disk in that drive.
//                                Neither set: /dev/fd0 and /dev/fd1 when they
//                                exist, else an emulated PC with no controller
//   DISC_FAULTS_A, DISC_FAULTS_B fault scripts for the emulated drives
//   DISC_CLOCK                   "virtual" (the default) or "real"
#pragma once

#include <stdint.h>

// Binds the platform for the whole run. `sectorBuffer` is the driver's DMA
// buffer, which the machine must be able to reach by DMA (an emulated machine
// places it in its physical memory). A setting that cannot be used ends the
// program with a message on standard error.
void StartPlatform(int argc, char** argv, uint8_t* sectorBuffer, uint32_t sectorBufferSize);

// Ends the program with an exit status, putting the console back as it was first.
[[noreturn]] void ExitProgram(int status);
