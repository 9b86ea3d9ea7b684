// A picture of the disk: one column per cylinder, one row per side, one
// character per track side, folded into two blocks so that it fits 80 columns.
#pragma once

#include "frontend/DamagedFiles.h"
#include "frontend/RunState.h"

// The rows of the picture of the sector record, then one line of legend.
void DrawDisk(const RunState& run, damage::LineSink line);
