// The track sides on their way to the image file. The cylinder loop hands each
// side over once it is read, and what waits for no sector is done where no
// sector is waited for: the checksums of what is written (ImageReview), a
// piece at a time while the next sectors pass under the head, and the writes
// while the head settles after the next seek. A side is kept whole in a
// buffer of its own until it is both written and summed.
#pragma once

#include <stdint.h>

#include "base/Services.h"
#include "frontend/RunState.h"
#include "profiles/DiskProfile.h"

// A run's sides go to `image` (in a pass over an image made before, each in
// its place; in a first pass, one after another at the file's end).
void BeginSideWriter(RunState& run, const DiskProfile& profile, FileHandle image, bool update);
// The side in the profile's TrackBuffer goes to the image at `position`: it is
// taken over here, once the side kept before has been written and summed.
void HandOverSide(RunState& run, uint32_t position);
// The side kept here written to the image, if it is not yet.
void WriteKeptSide(RunState& run);
// One short step of the sums of the side kept (a few hundred instructions);
// false when nothing of it is left to sum.
bool SumPieceOfSide(KeptSide& kept);
// Everything kept written and summed.
void FinishSides(RunState& run);
