#include "frontend/SideWriter.h"

#include "frontend/ImageReview.h"
#include "textutil/Bytes.h"

namespace {

// The sums go a block of SHA-1's at a time, in steps short enough to look
// between them at whether the sector on its way has arrived.
constexpr uint16_t SumBlock = 64;

}  // namespace

void BeginSideWriter(RunState& run, const DiskProfile& profile, FileHandle image, bool update) {
  KeptSide& kept = run.kept;
  kept = KeptSide{};
  kept.profile = &profile;
  kept.image = image;
  kept.update = update;
}

void HandOverSide(RunState& run, uint32_t position) {
  FinishSides(run);
  KeptSide& kept = run.kept;
  CopyBytes(kept.profile->OutgoingSide, kept.profile->TrackBuffer, kept.profile->TrackSideBytes);
  kept.held = true;
  kept.written = false;
  kept.summed = 0;
  kept.position = position;
}

void WriteKeptSide(RunState& run) {
  KeptSide& kept = run.kept;
  if (!kept.held || kept.written) return;
  NoteWriting(run, WritingImage);
  if (kept.update) TheDos().SeekFile(kept.image, kept.position);
  TheDos().BlockWrite(kept.image, kept.profile->OutgoingSide, kept.profile->TrackSideBytes);
  NoteWriting(run, WritingNothing);
  kept.written = true;
}

bool SumPieceOfSide(KeptSide& kept) {
  if (!kept.held || kept.summed >= kept.profile->TrackSideBytes) return false;
  const uint16_t left = static_cast<uint16_t>(kept.profile->TrackSideBytes - kept.summed);
  const uint8_t* const from = kept.profile->OutgoingSide + kept.summed;
  if (left < SumBlock) {
    ImageBytesWritten(from, left);
    kept.summed = kept.profile->TrackSideBytes;
  } else if (ImageBlockWrittenStep(from)) {
    kept.summed = static_cast<uint16_t>(kept.summed + SumBlock);
  }
  return true;
}

void FinishSides(RunState& run) {
  WriteKeptSide(run);
  while (SumPieceOfSide(run.kept)) {
  }
}
