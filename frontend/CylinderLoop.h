// The cylinder reading loop: every sector of both sides of every cylinder, with
// tries and recovery moves, a progress line per sector, and one block write per
// track side.
#pragma once

#include <stdint.h>

#include "frontend/Options.h"
#include "platform/Services.h"
#include "profiles/DiskProfile.h"

extern uint8_t TrackBuffer[8192];

void ReadCylinders(const ImagingOptions& options, const DiskProfile& profile, bool sideOneHeadZero,
                   FileHandle imageFile);
