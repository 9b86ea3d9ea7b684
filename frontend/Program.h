// What a program does once it has started: the request its command line
// makes, and the whole run of the program that answers it.
#pragma once

#include <stdint.h>

#include "frontend/Options.h"
#include "profiles/DiskProfile.h"

struct RunState;

// What a command line asks the program to do.
enum class ProgramAction : uint8_t {
  Image,  // the imaging run (or a pass over an image made before)
  Help,   // the banner and the full help, touching no drive
  List,   // the files of the image that ImageName names, touching no drive
};
struct ProgramRequest {
  ProgramAction action;
  ImagingOptions options;
};
// The request of a DOS command line.
ProgramRequest ReadDosCommandLine(const DiskProfile& profile);

// The whole program once its command line is read: the list of an image's
// files, or the screen cleared, the banner, and the help or the imaging run.
// Gives the exit status. `run` is the state of the run, which the program
// makes once.
int RunProgram(RunState& run, const DiskProfile& profile, ProgramRequest& request);
