// Maps of any bytes read back for a pass over an image made earlier: the first
// byte chooses the format and the size of the image, the rest is the map beside
// ZXGAMES.trd (or ZXGAMES.isd). A map is either refused with a reason, or one
// whose blocks cover the cylinders it names and call no sector read that the
// image does not hold.
#include <stddef.h>
#include <stdint.h>

#include "FakeServices.h"
#include "frontend/MapReader.h"
#include "frontend/SectorRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const DiskProfile& profile = (data[0] & 1) != 0 ? IsDosProfile : TrDosProfile;
  const uint32_t fullSize = 80u * 2 * profile.TrackSideBytes;
  const uint32_t sizes[4] = {0, profile.TrackSideBytes, fullSize / 2, fullSize};
  const uint32_t imageSize = sizes[(data[0] >> 1) & 3];
  const ShortText image = (data[0] & 1) != 0 ? "ZXGAMES.isd" : "ZXGAMES.trd";

  fuzzing::MemoryDos dos;
  dos.files["ZXGAMES.map"].assign(data + 1, data + size);
  Platform platform;
  platform.dos = &dos;
  BindPlatform(platform);

  sector_map::MapFacts facts{};
  ShortText why;
  static sector_map::SectorStatuses statuses;
  if (!sector_map::ReadMapFile("ZXGAMES.map", image, profile, imageSize, facts, why, statuses)) {
    if (why.Empty()) fuzzing::Fault();
    return 0;
  }
  if (!why.Empty() || facts.firstTrack > facts.lastTrack || facts.pass == 0) fuzzing::Fault();
  if (facts.labelLength > sizeof facts.label) fuzzing::Fault();
  const uint32_t sectors = (facts.lastTrack - facts.firstTrack + 1u) * 2 * profile.SectorsPerTrack;
  if (sectors > sector_map::MostRunSectors) fuzzing::Fault();
  for (uint32_t i = 0; i < sector_map::MostRunSectors; ++i) {
    const uint8_t status = statuses.At(static_cast<uint16_t>(i));
    if (status == sector_map::ReadClean && (i + 1) * profile.SectorBytes > imageSize) {
      fuzzing::Fault();
    }
    if (i >= sectors && status != sector_map::NotRead) fuzzing::Fault();
  }
  return 0;
}
