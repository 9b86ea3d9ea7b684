// The cylinder reading loop: every sector of both sides of every cylinder, with
// tries and recovery moves, a progress line per sector, and one block write per
// track side.
#pragma once

#include <stdint.h>

#include "base/Services.h"
#include "frontend/Options.h"
#include "frontend/RunState.h"
#include "profiles/DiskProfile.h"

// Side 1 is read with the head number the run's head test found
// (run.sideOneHeadZero).
void ReadCylinders(RunState& run, const ImagingOptions& options, const DiskProfile& profile,
                   FileHandle imageFile);

// Whether a sector's bytes in an image are all the 0x42 filler a run writes
// for a sector it could not read. Only for a map that does not say which of
// its "-" sectors hold saved data (one ddrescue wrote).
bool HoldsFiller(const uint8_t* bytes, uint16_t count);
