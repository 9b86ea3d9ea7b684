// The closing summary of a run on the error channel: how many sectors of the
// image are what, why some are missing, and where the map is; and the same
// summary when the program is stopped from outside its own course.
#pragma once

#include "frontend/RunState.h"

// From now on a stop from outside (a signal, Ctrl-Break, a failed write) gives
// the summary of this run.
void ReportIfStopped(RunState& run);
// The closing summary of a run that ended by itself, then what it found of the
// image, and the picture of the disk.
void ReportSectorMap(RunState& run);
// The closing summary of a later pass that found every sector read clean
// already, and left the image and its map as they were.
void ReportNothingToDo(RunState& run);
