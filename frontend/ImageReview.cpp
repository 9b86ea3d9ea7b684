#include "frontend/ImageReview.h"

#include "base/Services.h"
#include "frontend/Catalogue.h"
#include "frontend/MapFormat.h"
#include "textutil/Checksums.h"

namespace {

enum : uint8_t { NotReviewed, ReadBack, ReadBackEqual, ReadBackDiffers, ReadBackFailed };

// The sums of what the run writes and what reading the image back gave, kept
// here beside the run's other state: SHA-1 starts from words of its own, which
// would take the whole run object out of the DOS programs' zeroed data and
// into their file.
ImageChecksums written;
bool writtenWhole = false;  // the sums began with the empty file
uint8_t outcome = NotReviewed;
ImageDigest writtenDigest;
ImageDigest readDigest;

// The image as the disk gives it back: the cache of the system is flushed to
// the disk when the file is closed, and the file is read anew from its start.
bool ReadImageBack(const ShortText& imageName, const DiskProfile& profile) {
  DosServices& dos = TheDos();
  const FileHandle file = dos.OpenFile(imageName, false);
  if (file < 0) return false;
  readDigest = DigestOfFile(file, profile);
  dos.CloseFile(file);
  return true;
}

void InspectCatalogue(RunState& run, const ShortText& imageName) {
  const sector_map::Record& record = run.record;
  if (!record.profile->HasTrDosCatalogue || record.firstTrack != 0) {
    run.damage.Forget();
    return;
  }
  uint8_t* const system = record.profile->TrackBuffer;  // a TR-DOS side holds them
  const bool read = trdos::ReadSystemSectors(imageName, system);
  run.damage.Inspect(run.statuses, read ? system : nullptr, TotalSectors(run));
}

}  // namespace

ImageDigest DigestOfFile(FileHandle file, const DiskProfile& profile) {
  ImageChecksums sums;
  TheDos().SeekFile(file, 0);
  for (;;) {
    const uint16_t got = TheDos().BlockRead(file, profile.TrackBuffer, profile.TrackSideBytes);
    if (got == 0) break;
    ChecksumsAdd(sums, profile.TrackBuffer, got);
  }
  return ChecksumsFinish(sums);
}

void BeginImageSums(RunState& run, bool fromEmpty) {
  written = ImageChecksums{};
  writtenWhole = fromEmpty;
  outcome = NotReviewed;
  run.damage.Forget();
}

void ImageBytesWritten(const uint8_t* bytes, uint16_t count) {
  ChecksumsAdd(written, bytes, count);
}

bool ImageBlockWrittenStep(const uint8_t* block) { return ChecksumsStep(written, block); }

void ReviewImage(RunState& run, const ShortText& imageName) {
  InspectCatalogue(run, imageName);
  if (!ReadImageBack(imageName, *run.record.profile)) {
    outcome = ReadBackFailed;
    return;
  }
  if (!writtenWhole) {
    outcome = ReadBack;
    return;
  }
  writtenDigest = ChecksumsFinish(written);
  writtenWhole = false;
  outcome = writtenDigest == readDigest ? ReadBackEqual : ReadBackDiffers;
}

namespace {

// What was written and what was read back, a line each, for a write fault.
void TellBothDigests(damage::LineSink sink) {
  sink(map_format::DigestWritten + DigestText(writtenDigest));
  sink(map_format::DigestReadBack + DigestText(readDigest));
}

}  // namespace

bool ImageWriteFault() { return outcome == ReadBackDiffers || outcome == ReadBackFailed; }

void TellReview(const RunState& run, damage::LineSink sink) {
  ShortText line(map_format::WriteFault);
  line.Append(run.image);
  switch (outcome) {
    case ReadBack:
    case ReadBackEqual:
      sink(run.image + ": " + DigestText(readDigest));
      break;
    case ReadBackDiffers:
      sink(line.Append(
          " as read back from the disk is not what was written to it: do not trust it"));
      TellBothDigests(sink);
      break;
    case ReadBackFailed:
      sink(line.Append(" could not be opened again to read it back: do not trust it"));
      break;
    default:
      break;
  }
  run.damage.Tell(sink);
}

void TellChecksumsInMap(damage::LineSink sink) {
  ShortText line(map_format::WriteFault);
  switch (outcome) {
    case ReadBack:
    case ReadBackEqual:
      sink(map_format::ReadBack + DigestText(readDigest));
      break;
    case ReadBackDiffers:
      sink(line.Append("the image read back from the disk is not what was written to it"));
      TellBothDigests(sink);
      break;
    case ReadBackFailed:
      sink(line.Append("the image could not be opened again to read it back"));
      break;
    default:
      break;
  }
}
