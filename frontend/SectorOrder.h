// The order in which the slots of a track side are read. By default that is
// the slots' own order. In the fast order (/f) it is the order in which the
// sectors pass under the head, starting with the next one to come, so that a
// clean side reads in about one revolution: READ ID tells which sector comes
// next, and a run of READ IDs round the first track shows how the sectors lie.
// That layout serves the sides that follow, and is learnt again where a read
// takes clearly longer than it predicts (a disk formatted with another
// interleave, a track formatted again).
#pragma once

#include <stdint.h>

#include "frontend/Options.h"
#include "frontend/SectorMap.h"
#include "profiles/DiskProfile.h"

constexpr uint8_t NoSlot = 0xFF;

// Forgets the layout: the next side in the fast order learns it afresh.
void ResetSectorOrder();
// A new side whose head stands on its track: `unitHead` as for a read.
void BeginSideOrder(const ImagingOptions& options, const DiskProfile& profile, uint8_t unitHead);
// The slot (from 0) to read next, or NoSlot when every slot of the side has had its turn.
uint8_t NextSlot();
// How the tries of the slot NextSlot gave ended.
void SlotDone(const SectorOutcome& outcome);
