// A real-mode DOS program (an MZ executable) run on a 16-bit x86 processor
// emulator against the emulated PC: the program's conventional memory is the
// PC's physical memory (so DMA and the BIOS diskette flag land in it), its port
// I/O reaches the PC's port bus, and the few DOS and BIOS services such a program
// uses are served from the host (the console on standard output, the keyboard
// on standard input, files in the current directory).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace dosrun {

struct RunOptions {
  std::string program;  // the .EXE file
  std::vector<std::string> arguments;
  uint16_t pspSegment = 0x0800;  // where the PSP goes; the image follows it
  int64_t breakAfterMs = -1;     // Ctrl-Break once the machine's clock passes this
  std::string stackReport;       // a file for the deepest stack use, or empty
  int screenRows = 25;           // of the text mode: 25, 43 (EGA) or 50 (VGA)
  // Moves the clock on over a wait (a status port polled while nothing in the
  // machine can change) instead of emulating each poll; the run is the same.
  bool fastForward = true;
  // The machine's time one instruction takes, the program's and the BIOS's
  // and DOS's alike: the speed of the PC's processor.
  uint32_t nsPerInstruction = 100;
};

// The exit status of a run that the runner ends itself: the program used a
// service it does not provide, crashed, or never ended.
constexpr int kGuestFailure = 125;
// ...and of a run it refuses to start (no such program, no MZ header, no room).
constexpr int kRefused = 2;

// The emulated time one instruction takes unless told otherwise, and the most
// it may be told (a processor a thousand times slower than the PC's).
constexpr uint32_t kDefaultNsPerInstruction = 100;
constexpr uint32_t kMostNsPerInstruction = 100000;

// Runs the program to its end and gives its exit status.
int RunDosProgram(const RunOptions& options);

}  // namespace dosrun
