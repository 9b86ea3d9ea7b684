// How long the emulated drive takes to give up one clean track side, read
// sector by sector with the driver in slot order, and in the order the sectors
// pass under the head from the one after a READ ID (as /f reads): a TR-DOS
// side (sixteen 256-byte sectors laid out 1, 9, 2, 10, ...) and an iS-DOS side
// (1024-byte sectors 1, 2, 3, 4, 9). Prints the emulated time and the
// revolutions each took.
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
  std::vector<uint8_t> sectors;   // in slot order
  std::vector<uint8_t> physical;  // round the track from the index
};

// The sectors in the order they come after the one under the head now.
std::vector<uint8_t> AsTheyCome(const SideFormat& format) {
  FdcReadId(0);
  size_t at = 0;
  while (at < format.physical.size() && format.physical[at] != IdResultBytes[upd765::RESULT_R])
    ++at;
  std::vector<uint8_t> order;
  for (size_t step = 1; step <= format.physical.size(); ++step)
    order.push_back(format.physical[(at + step) % format.physical.size()]);
  return order;
}

bool MeasureSide(const SideFormat& format, uint8_t cylinder, bool fast) {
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
  for (uint8_t sector : fast ? AsTheyCome(format) : format.sectors) {
    FdcReadSector(0, cylinder, 0, sector, format.sizeCode, format.endOfTrack);
    if (FdcStatus != FdcOk) ++failures;
  }
  const uint64_t elapsed = pc.Microseconds() - start;
  printf("%-8s %-14s cylinder %2u side 0: %2zu sectors in %7.1f ms, %u revolutions%s\n",
         format.name, fast ? "as they come" : "slot order", cylinder, format.sectors.size(),
         static_cast<double>(elapsed) / 1000.0, pc.Revolutions(0) - revolutions,
         failures ? " (READ ERRORS)" : "");
  BindPlatform(Platform{});
  return failures == 0;
}

}  // namespace

int main() {
  const SideFormat formats[] = {
      {"TR-DOS",
       false,
       1,
       16,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16}},
      {"iS-DOS", true, 3, 9, {1, 2, 3, 4, 9}, {1, 2, 3, 4, 9}},
  };
  bool clean = true;
  for (const SideFormat& format : formats) {
    for (bool fast : {false, true}) clean = MeasureSide(format, 10, fast) && clean;
  }
  return clean ? 0 : 1;
}
