// The imaging run, from "Drive A: is initializing..." to "Done.".
#pragma once

#include <stdint.h>

#include "frontend/Options.h"
#include "frontend/RunState.h"
#include "profiles/DiskProfile.h"

// Writes the data rates to the controller in turn until the controller finds the
// label sector, with up to `tries` reads at a rate; NoDataRate (and FdcStatus 8)
// when none works.
uint8_t ProbeDataRate(uint8_t driveIndex, const DiskProfile& profile, uint8_t tries);
// Gives the exit status: 0, or 1 when the run ended without an image because the
// drive could not be brought up or the label sector could not be read.
int RunImaging(RunState& run, ImagingOptions& options, const DiskProfile& profile);
