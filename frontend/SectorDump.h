// The hexadecimal and character view of one sector of the first track.
#pragma once

#include "frontend/Options.h"
#include "profiles/DiskProfile.h"

// False when the user cancelled at the prompt; "Canceled." has then been shown,
// the drive recalibrated and the motors switched off.
bool ShowSectorDump(const ImagingOptions& options, const DiskProfile& profile);
