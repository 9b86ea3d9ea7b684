// The catalogue of a TR-DOS image made earlier, listed without a drive:
// "discmill --list IMAGE.trd".
#pragma once

#include "base/ShortText.h"
#include "frontend/RunState.h"
#include "profiles/DiskProfile.h"

// Whether the command line is "--list IMAGE" and nothing else (or "--list"
// alone, which is told what it lacks).
bool ListRequested();
// Lists the files of the image, with each file's state when the image's map
// is beside it. Gives the exit status: 0, or 1 when the file is no TR-DOS
// image (or the program reads no catalogues). The map's statuses go into the
// run's, where the files' states are found.
int ListImageFiles(RunState& run, const DiskProfile& profile, const ShortText& image);
