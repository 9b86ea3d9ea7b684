// The cylinder reading loop: every sector of both sides of every cylinder, with
// tries and recovery moves, a progress line per sector, and one block write per
// track side.
#pragma once

#include <stdint.h>

#include "frontend/Options.h"
#include "platform/Services.h"
#include "profiles/DiskProfile.h"

void ReadCylinders(const ImagingOptions& options, const DiskProfile& profile, bool sideOneHeadZero,
                   FileHandle imageFile);

// Whether a sector's bytes in an image are data, not what a run writes for a
// sector it could not read (all 0x42) or never tried (all 0x00).
bool HoldsSavedData(const uint8_t* bytes, uint16_t count);
