#include "frontend/SideWriter.h"

#include "frontend/ImageReview.h"
#include "frontend/SectorMap.h"
#include "textutil/Bytes.h"

namespace {

// The sums go a block of SHA-1's at a time, in steps short enough to look
// between them at whether the sector on its way has arrived.
constexpr uint16_t SumBlock = 64;

struct KeptSide {
  const DiskProfile* profile;
  FileHandle image;
  bool update;
  bool held;  // OutgoingSide holds a side
  bool written;
  uint16_t summed;  // bytes of it
  uint32_t position;
};

KeptSide kept;

}  // namespace

void BeginSideWriter(const DiskProfile& profile, FileHandle image, bool update) {
  kept = KeptSide{};
  kept.profile = &profile;
  kept.image = image;
  kept.update = update;
}

void HandOverSide(uint32_t position) {
  FinishSides();
  CopyBytes(kept.profile->OutgoingSide, kept.profile->TrackBuffer, kept.profile->TrackSideBytes);
  kept.held = true;
  kept.written = false;
  kept.summed = 0;
  kept.position = position;
}

void WriteKeptSide() {
  if (!kept.held || kept.written) return;
  NoteWriting(WritingImage);
  if (kept.update) TheDos().SeekFile(kept.image, kept.position);
  TheDos().BlockWrite(kept.image, kept.profile->OutgoingSide, kept.profile->TrackSideBytes);
  NoteWriting(WritingNothing);
  kept.written = true;
}

bool SumPieceOfSide() {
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

void FinishSides() {
  WriteKeptSide();
  while (SumPieceOfSide()) {
  }
}
