#include "frontend/ImageReview.h"

#include "frontend/Catalogue.h"
#include "frontend/CylinderLoop.h"
#include "frontend/SectorRecord.h"
#include "platform/Services.h"
#include "textutil/Checksums.h"

namespace {

enum : uint8_t { NotReviewed, ReadBack, ReadBackEqual, ReadBackDiffers, ReadBackFailed };

ImageChecksums written;
bool writtenWhole = false;  // the sums began with the empty file
uint8_t outcome = NotReviewed;
ImageDigest writtenDigest;
ImageDigest readDigest;

// The image as the disk gives it back: the cache of the system is flushed to
// the disk when the file is closed, and the file is read anew from its start.
bool ReadImageBack(const ShortText& imageName) {
  DosServices& dos = TheDos();
  const FileHandle file = dos.OpenFile(imageName, false);
  if (file < 0) return false;
  readDigest = DigestOfFile(file, *sector_map::record.profile);
  dos.CloseFile(file);
  return true;
}

void InspectCatalogue(const ShortText& imageName) {
  using namespace sector_map;
  if (!record.profile->HasTrDosCatalogue || record.firstTrack != 0) {
    damage::ForgetFiles();
    return;
  }
  uint8_t* const system = record.profile->TrackBuffer;  // a TR-DOS side holds them
  const bool read = trdos::ReadSystemSectors(imageName, system);
  damage::InspectFiles(read ? system : nullptr, TotalSectors());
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

void BeginImageSums(bool fromEmpty) {
  written = ImageChecksums{};
  writtenWhole = fromEmpty;
  outcome = NotReviewed;
  damage::ForgetFiles();
}

void ImageBytesWritten(const uint8_t* bytes, uint16_t count) {
  ChecksumsAdd(written, bytes, count);
}

bool ImageBlockWrittenStep(const uint8_t* block) { return ChecksumsStep(written, block); }

void ReviewImage(const ShortText& imageName) {
  InspectCatalogue(imageName);
  if (!ReadImageBack(imageName)) {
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
  sink("  written:   " + DigestText(writtenDigest));
  sink("  read back: " + DigestText(readDigest));
}

}  // namespace

bool ImageWriteFault() { return outcome == ReadBackDiffers || outcome == ReadBackFailed; }

void TellReview(damage::LineSink sink) {
  switch (outcome) {
    case ReadBack:
    case ReadBackEqual:
      sink(sector_map::imageText + ": " + DigestText(readDigest));
      break;
    case ReadBackDiffers: {
      ShortText line("WRITE FAULT: ");
      line.Append(sector_map::imageText);
      line.Append(" as read back from the disk is not what was written to it: do not trust it");
      sink(line);
      TellBothDigests(sink);
      break;
    }
    case ReadBackFailed: {
      ShortText line("WRITE FAULT: ");
      line.Append(sector_map::imageText);
      line.Append(" could not be opened again to read it back: do not trust it");
      sink(line);
      break;
    }
    default:
      break;
  }
  damage::TellDamage(sink);
}

void TellChecksumsInMap(damage::LineSink sink) {
  switch (outcome) {
    case ReadBack:
    case ReadBackEqual:
      sink("Image read back: " + DigestText(readDigest));
      break;
    case ReadBackDiffers:
      sink("WRITE FAULT: the image read back from the disk is not what was written to it");
      TellBothDigests(sink);
      break;
    case ReadBackFailed:
      sink("WRITE FAULT: the image could not be opened again to read it back");
      break;
    default:
      break;
  }
}
