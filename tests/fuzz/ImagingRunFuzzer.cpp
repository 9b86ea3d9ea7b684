// A whole imaging run, in-process, over an emulated disk made from fuzzed
// Extended DSK bytes: odd sector sizes and IDs, recorded ST1 and ST2 values,
// weak copies, missing and unformatted tracks, more or fewer tracks than the run
// reads. Four bytes come first and choose the run:
//   0  bit 0 the iS-DOS program, bit 1 /d, bit 2 /o, bit 3 test mode (cylinders
//      from 80 on), bits 4..5 how many cylinders after the first are read
//   1  tries per sector (1 to 8)
//   2  the sector /d shows (1 to 9)
//   3  the key that answers the dump prompt
// The run must end by itself, give exit status 0 or 1, make an image (and its
// map) exactly when it reads one, of whole track sides; and every sector that
// the disk holds cleanly, where the run looks for it, is in the image as the
// disk holds it.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeServices.h"
#include "driver/FloppyController.h"
#include "frontend/ImagingRun.h"
#include "frontend/Options.h"
#include "platform/emulated/DiskImage.h"
#include "platform/emulated/EmulatedPc.h"
#include "profiles/DiskProfile.h"

namespace {

using emulated::DiskSector;
using emulated::DiskTrack;

// The one sector of the track with this number, when it is recorded cleanly
// with the ID the run asks for; null when a read of it could go either way.
const DiskSector* CleanSector(const DiskTrack& track, uint8_t cylinder, uint8_t head,
                              uint8_t number, const DiskProfile& profile) {
  const DiskSector* found = nullptr;
  for (const DiskSector& sector : track.sectors) {
    if (sector.r != number) continue;
    if (found != nullptr) return nullptr;
    found = &sector;
  }
  if (found == nullptr || found->c != cylinder || found->h != head ||
      found->n != profile.SizeCode || found->st1 != 0 || found->st2 != 0 ||
      found->copies.size() != 1 || found->copies[0].size() != profile.SectorBytes) {
    return nullptr;
  }
  return found;
}

void CheckImage(const std::vector<uint8_t>& image, emulated::Disk& disk,
                const ImagingOptions& options, const DiskProfile& profile) {
  const size_t cylinders = options.LastTrack + 1u - options.FirstTrack;
  if (image.size() != cylinders * 2 * profile.TrackSideBytes) fuzzing::Fault();
  const DiskTrack* labelTrack = disk.Track(0, 0);
  if (labelTrack == nullptr) fuzzing::Fault();  // the label was read from it
  for (int cylinder = options.FirstTrack; cylinder <= options.LastTrack; ++cylinder) {
    for (int side = 0; side < 2; ++side) {
      const DiskTrack* track = disk.Track(cylinder, side);
      if (track == nullptr || track->fmRecording ||
          track->dataRateKbps != labelTrack->dataRateKbps) {
        continue;
      }
      const uint8_t head = side == 1 && !SideOneHeadZero ? 1 : 0;
      for (int slot = 0; slot < profile.SectorsPerTrack; ++slot) {
        const DiskSector* sector = CleanSector(*track, static_cast<uint8_t>(cylinder), head,
                                               profile.SectorIds[slot], profile);
        if (sector == nullptr) continue;
        const size_t at = ((cylinder - options.FirstTrack) * 2u + side) * profile.TrackSideBytes +
                          static_cast<size_t>(slot) * profile.SectorBytes;
        if (!std::equal(sector->copies[0].begin(), sector->copies[0].end(), image.begin() + at)) {
          fuzzing::Fault();
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::vector<uint8_t> bytes(data + 4, data + size);
  emulated::Disk disk;
  std::string error;
  if (!emulated::LoadExtendedDsk(bytes, disk, error)) return 0;
  emulated::Disk original = disk;  // as loaded, before any read has changed it

  const DiskProfile& profile = (data[0] & 1) != 0 ? IsDosProfile : TrDosProfile;
  ImagingOptions options{};
  options.DriveIndex = 0;
  options.TestMode = (data[0] & 8) != 0;
  options.FirstTrack = options.TestMode ? 80 : 0;
  options.LastTrack = static_cast<uint8_t>(options.FirstTrack + ((data[0] >> 4) & 3));
  options.MaxTries = static_cast<uint8_t>(1 + data[1] % 8);
  options.MotorOffMethod = (data[0] & 4) != 0;
  options.FastOrder = (data[1] & 0x80) != 0;
  options.DumpSector = (data[0] & 2) != 0;
  options.DumpSectorNumber = static_cast<uint8_t>(1 + data[2] % 9);
  options.ImageName = profile.DefaultImageName;

  emulated::EmulatedPc pc;
  pc.PlaceSectorBuffer(SectorBuffer, sizeof SectorBuffer);
  pc.InsertDisk(0, std::move(disk));
  fuzzing::TextConsole console;
  fuzzing::AnsweringKeyboard keyboard;
  keyboard.answer = data[3];
  fuzzing::MemoryDos dos;
  Platform platform;
  platform.console = &console;
  platform.keyboard = &keyboard;
  platform.timer = &pc;
  platform.dos = &dos;
  platform.machine = &pc;
  BindPlatform(platform);
  SideOneHeadZero = false;

  const int status = RunImaging(options, profile);
  if (status != 0 && status != 1) fuzzing::Fault();
  // The image, and beside it the map of its sectors.
  const std::string extension = fuzzing::Plain(profile.ImageExtension);
  const std::vector<uint8_t>* image = nullptr;
  int maps = 0;
  for (const auto& [name, contents] : dos.files) {
    const bool isImage =
        name.size() >= extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
    if (isImage) {
      if (image != nullptr) fuzzing::Fault();  // two images of one disk
      image = &contents;
    } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".map") == 0) {
      ++maps;
    } else {
      fuzzing::Fault();  // a file of some other kind
    }
  }
  if (maps > 1) fuzzing::Fault();
  if (image != nullptr) {
    if (status == 1 || options.TestMode) fuzzing::Fault();
    // The dump prompt's ESC ends the run before the image is made.
    if (options.DumpSector && keyboard.answer == 27) fuzzing::Fault();
    CheckImage(*image, original, options, profile);
  } else if (status == 0 && !options.TestMode && !(options.DumpSector && keyboard.answer == 27)) {
    fuzzing::Fault();  // a run that ended well without its image
  }
  return 0;
}
