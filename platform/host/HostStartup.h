// The start of a program on a Linux host: the checks every command line gets,
// then the terminal, the files and the floppy machine that the settings and
// the command line choose (real drives through the kernel's floppy driver, or
// the emulated PC).
#pragma once

#include <stdint.h>

namespace host {

// Made first, whatever the command line asks for: the standard descriptors
// opened (on /dev/null when they were closed), the program's name taken, and
// a command line refused (exit status 2) that holds more than 255 parameters
// or a parameter that DOS would split or cut (a space, a control character,
// more than 255 characters).
void CheckCommandLine(int argc, char** argv);

// What the command line asks of the machine.
struct MachinePlan {
  bool reachesDrive = false;         // false for a help or a list: nothing at the ports
  uint8_t drive = 0;                 // 0 = A:, 1 = B:
  const char* disk = nullptr;        // the disk in that drive (--disk), or nullptr
  const char* typedImage = nullptr;  // the image name typed, or nullptr
};

// Binds the platform for the whole run. `sectorBuffer` is the driver's DMA
// buffer, which the machine must be able to reach by DMA. A setting that
// cannot be used, or one that the plan's disk contradicts, ends the program
// with a message on standard error, before any drive is touched.
void StartHostPlatform(int argc, char** argv, const MachinePlan& plan, uint8_t* sectorBuffer,
                       uint32_t sectorBufferSize);

}  // namespace host
