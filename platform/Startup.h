// Start-up and exit, as each machine the programs run on provides them: the
// entry point of both programs is the same on all of them.
#pragma once

#include <stdint.h>

// Binds the platform for the whole run: the DOS programs' start, whose command
// line asks nothing of the machine (the Linux programs read theirs first, and
// start through host::StartHostPlatform). `sectorBuffer` is the driver's DMA
// buffer, which the machine must be able to reach by DMA (an emulated machine
// places it in its physical memory). A setting that cannot be used ends the
// program with a message on standard error.
void StartPlatform(int argc, char** argv, uint8_t* sectorBuffer, uint32_t sectorBufferSize);

// Ends the program with an exit status, putting the console back as it was first.
[[noreturn]] void ExitProgram(int status);
