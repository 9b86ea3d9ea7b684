// One reader of flux images, given any bytes (which one: FLUX_READER, set by
// the build for each target). A reader refuses with a message or gives a disk
// that the emulated drive can use as it stands: every revolution's places
// beside its sectors, within the turn of the disk.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "FakeServices.h"
#include "platform/emulated/flux/FluxImages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const emulated::flux::BytesSource file(data, size);
  emulated::Disk disk;
  std::string error;
  if (!emulated::flux::FLUX_READER(file, disk, error)) {
    if (error.empty()) fuzzing::Fault();  // a refusal always says why
    return 0;
  }
  if (disk.sides < 1 || disk.sides > 2 || disk.cylinders < 1 || disk.cylinders > 87)
    fuzzing::Fault();
  if (disk.tracks.size() != static_cast<size_t>(disk.cylinders * disk.sides)) fuzzing::Fault();
  if (disk.revolutionMicroseconds == 0) fuzzing::Fault();
  const uint64_t turnNs = uint64_t{disk.revolutionMicroseconds} * 1000;
  for (emulated::DiskTrack& track : disk.tracks) {
    for (size_t turn = 0; turn <= track.laterRevolutions.size(); ++turn) {
      const emulated::DiskTrack& revolution = track.Revolution(turn);
      if (revolution.places.size() != revolution.sectors.size()) fuzzing::Fault();
      for (const emulated::SectorPlace& place : revolution.places)
        if (place.idStartNs >= turnNs || place.idEndNs >= turnNs || place.dataStartNs >= turnNs)
          fuzzing::Fault();
      for (const emulated::DiskSector& sector : revolution.sectors)
        for (const auto& copy : sector.copies)
          if (copy.size() != size_t{128} << (sector.n & 7)) fuzzing::Fault();
    }
  }
  return 0;
}
