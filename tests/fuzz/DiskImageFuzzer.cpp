// The disk image loaders, given any bytes: the first byte chooses the file's
// name (none, .trd, .isd or .dsk), which settles what the content leaves open;
// the rest is the file. A loader refuses with a message or gives a disk model
// that the emulated drive can use as it stands.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "FakeServices.h"
#include "platform/emulated/DiskImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const names[] = {"disk", "disk.trd", "disk.isd", "disk.dsk"};
  const std::string name = names[data[0] % 4];
  const std::vector<uint8_t> bytes(data + 1, data + size);

  emulated::Disk disk;
  std::string error;
  if (!emulated::LoadDiskImage(bytes, name, disk, error)) {
    if (error.empty()) fuzzing::Fault();  // a refusal always says why
    return 0;
  }
  if (disk.sides < 1 || disk.sides > 2 || disk.cylinders < 1) fuzzing::Fault();
  if (disk.tracks.size() != static_cast<size_t>(disk.cylinders * disk.sides)) fuzzing::Fault();
  size_t stored = 0;
  for (const emulated::DiskTrack& track : disk.tracks) {
    for (const emulated::DiskSector& sector : track.sectors) {
      for (const std::vector<uint8_t>& copy : sector.copies) stored += copy.size();
    }
  }
  // Every byte of sector data came from the file.
  if (stored > bytes.size()) fuzzing::Fault();
  return 0;
}
