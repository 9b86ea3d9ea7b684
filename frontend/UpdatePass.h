// A pass over an image made earlier: the checks that it is an image and map
// these programs wrote and that the disk in the drive is its disk, before the
// cylinder loop reads again what the map lists as not read cleanly.
#pragma once

#include <stdint.h>

#include "base/Services.h"
#include "base/ShortText.h"
#include "frontend/Options.h"
#include "frontend/RunState.h"
#include "profiles/DiskProfile.h"

// Why /u cannot be used with the other settings (test mode, DISC_MAP=off);
// nullptr when it can.
const char* UpdatePassRefusal(const ImagingOptions& options);

// Opens the image named in the options, held against every other run, and
// reads its map into the run's record; then, before anything is written, checks that
// the map is still the image's (the checksums it last recorded) and that the
// disk in the drive is the image's disk: its label, the label sector, and
// clean sectors read back from all over the disk. `label` is the label just
// read, with the label sector in SectorBuffer, or null when the label sector
// could not be read: the read-back then decides alone. Gives the image, open
// for reading and writing, with the options' cylinders set to those of the
// pass; or -1, after saying on the error channel why, with both files as they
// were.
// Side 1 is read back with the head number of the run's head test.
FileHandle BeginUpdatePass(RunState& run, ImagingOptions& options, const DiskProfile& profile,
                           uint8_t dataRate, const ShortText* label);
