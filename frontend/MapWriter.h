// The map beside the image, in GNU ddrescue's mapfile format, written whole
// from the run's record.
#pragma once

#include "frontend/RunState.h"

namespace sector_map {

// The map file rewritten whole from the record, when the run has one open:
// written beside the map it replaces, then put in its place.
void WriteMap(RunState& run);

}  // namespace sector_map
