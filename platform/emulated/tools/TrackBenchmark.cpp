// How long the emulated drive takes to give up one clean track side, read
// sector by sector with the driver in slot order: a TR-DOS side (sixteen
// 256-byte sectors laid out 1, 9, 2, 10, ...) and an iS-DOS side (1024-byte
// sectors 1, 2, 3, 4, 9). Prints the emulated time and the revolutions it took.
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "driver/FloppyController.h"
#include "platform/emulated/DiskImage.h"
#include "platform/emulated/EmulatedPc.h"

namespace {

struct SideFormat {
  const char* name;
  bool isd;
  uint8_t sizeCode;
  uint8_t endOfTrack;
  std::vector<uint8_t> sectors;  // in slot order
};

bool MeasureSide(const SideFormat& format, uint8_t cylinder) {
  const size_t sectorBytes = 128u << format.sizeCode;
  std::vector<uint8_t> image(80 * 2 * format.sectors.size() * sectorBytes, 0xE5);
  emulated::Disk disk;
  std::string error;
  if (!(format.isd ? emulated::LoadIsd(image, disk, error)
                   : emulated::LoadTrd(image, disk, error))) {
    fprintf(stderr, "%s: %s\n", format.name, error.c_str());
    return false;
  }

  emulated::EmulatedPc pc;
  Platform platform;
  platform.timer = &pc;
  platform.machine = &pc;
  BindPlatform(platform);
  pc.PlaceSectorBuffer(SectorBuffer, sizeof SectorBuffer);
  pc.InsertDisk(0, disk);
  FdcInit(0);
  pc.PortOut(0x3F7, Rate250);
  FdcSeek(0, cylinder);

  const uint64_t start = pc.Microseconds();
  const uint32_t revolutions = pc.Revolutions(0);
  int failures = 0;
  for (uint8_t sector : format.sectors) {
    FdcReadSector(0, cylinder, 0, sector, format.sizeCode, format.endOfTrack);
    if (FdcStatus != FdcOk) ++failures;
  }
  const uint64_t elapsed = pc.Microseconds() - start;
  printf("%-8s cylinder %2u side 0: %2zu sectors in %7.1f ms, %u revolutions%s\n", format.name,
         cylinder, format.sectors.size(), static_cast<double>(elapsed) / 1000.0,
         pc.Revolutions(0) - revolutions, failures ? " (READ ERRORS)" : "");
  BindPlatform(Platform{});
  return failures == 0;
}

}  // namespace

int main() {
  const SideFormat formats[] = {
      {"TR-DOS", false, 1, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"iS-DOS", true, 3, 9, {1, 2, 3, 4, 9}},
  };
  bool clean = true;
  for (const SideFormat& format : formats) clean = MeasureSide(format, 10) && clean;
  return clean ? 0 : 1;
}
