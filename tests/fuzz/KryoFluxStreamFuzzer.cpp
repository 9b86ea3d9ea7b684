// The reader of one KryoFlux stream file, given any bytes: it refuses with a
// message or gives the revolutions between the stream's index pulses, each of
// whose flux lies within it, and the disk they make is one the emulated drive
// can use.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "FakeServices.h"
#include "platform/emulated/flux/FluxDisk.h"
#include "platform/emulated/flux/FluxImages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace emulated::flux;
  FluxTrack track;
  std::string error;
  if (!ReadKryoFluxStream(BytesSource(data, size), track, error)) {
    if (error.empty()) fuzzing::Fault();  // a refusal always says why
    return 0;
  }
  if (track.revolutions.empty()) fuzzing::Fault();
  FluxDiskBuilder builder(1, 1);
  if (!builder.AddTrack(track, error)) {
    if (error.empty()) fuzzing::Fault();
    return 0;
  }
  emulated::Disk disk;
  builder.Finish("KryoFlux stream", disk);
  const uint64_t turnNs = uint64_t{disk.revolutionMicroseconds} * 1000;
  for (size_t turn = 0; turn <= disk.tracks[0].laterRevolutions.size(); ++turn)
    for (const emulated::SectorPlace& place : disk.tracks[0].Revolution(turn).places)
      if (place.idStartNs >= turnNs || place.dataStartNs >= turnNs) fuzzing::Fault();
  return 0;
}
