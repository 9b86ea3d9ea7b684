// The imaging run, from "Drive A: is initializing..." to "Done.".
#pragma once

#include <stdint.h>

#include "frontend/Options.h"
#include "profiles/DiskProfile.h"

// Side 1 of the disk carries head number 0 in its sector IDs.
extern bool SideOneHeadZero;

uint8_t ProbeDataRate(uint8_t driveIndex);
// Gives the exit status: 0, or 1 when the run ended without an image because the
// drive could not be brought up or the label sector could not be read.
int RunImaging(ImagingOptions& options, const DiskProfile& profile);
