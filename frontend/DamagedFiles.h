// Which files of a TR-DOS disk its bad sectors hurt, as the disk's own
// catalogue tells them: each sector not read clean belongs to a file, to the
// catalogue, or to free space (which includes the sectors of deleted files,
// which the catalogue no longer names, and the unused rest of the first track).
#pragma once

#include <stdint.h>

#include "textutil/ShortText.h"

namespace damage {

// The statuses are those of the sector record (sector_map::SectorStatus), one
// a sector of the image from its start, `sectors` of them. `system` holds the
// first nine sectors of the image (trdos::SystemBytes), or is null when they
// could not be read back. The statuses must stay as they are for the lines
// below.
void InspectFiles(const uint8_t* system, uint16_t sectors);
// Forgets the last inspection (a run that is not TR-DOS, or has not ended).
void ForgetFiles();

using LineSink = void (*)(const ShortText& line);
// The lines for the closing summary, without the program's name: none when
// every sector read clean.
void TellDamage(LineSink line);
// The lines for the map's comments, each without its "# ": the summary's, and
// one for each damaged file with its sectors not read clean.
void TellDamageInMap(LineSink line);

// A file's state for the catalogue list: "clean", "3 of 40 not read clean",
// "3 of 40 not read clean (1 not read)", "12 of 40 not read" or "not read"
// (no run read its sectors: ESC, or a stop, ended it before), or empty when
// there are no statuses.
ShortText FileState(uint16_t firstIndex, uint8_t sectors);

}  // namespace damage
