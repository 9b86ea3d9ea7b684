// A disk of the other program's format fails the label read with a sector not
// found, since its sectors are of another size: a try of the other format's
// label sector tells it, and the user hears which program reads it.
#pragma once

#include <stdint.h>

#include "profiles/DiskProfile.h"

// True when the other format's label sector reads, and the user has been told.
// The controller's data rate is left at the last one tried.
bool HintOtherFormat(uint8_t drive, const DiskProfile& profile);
