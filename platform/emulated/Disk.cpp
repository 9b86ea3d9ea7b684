#include "platform/emulated/Disk.h"

#include <algorithm>
#include <utility>

namespace emulated {

namespace {

// A sector whose data field was never recorded still delivers a data field when
// it reads: an empty one, which the controller pads as it would a short record.
const std::vector<uint8_t> kNothingRecorded;

const std::vector<uint8_t>* CopyForRead(const DiskSector& sector, int readIndex) {
  if (sector.copies.empty()) return &kNothingRecorded;
  // A weak sector gives different bytes on successive reads; the copies stand
  // for those reads in turn and repeat once all have been given.
  return &sector.copies[static_cast<size_t>(readIndex) % sector.copies.size()];
}

bool FaultActs(DiskSector& sector) {
  while (sector.faultReads == 0 && !sector.laterFaults.empty()) {
    sector.fault = sector.laterFaults.front().fault;
    sector.faultReads = sector.laterFaults.front().reads;
    sector.laterFaults.erase(sector.laterFaults.begin());
  }
  if (sector.fault == SectorFault::None) return false;
  if (sector.faultReads < 0) return true;
  if (sector.faultReads == 0) return false;
  --sector.faultReads;
  return true;
}

}  // namespace

SectorReading ReadSectorOnce(DiskSector& sector) {
  const int readIndex = sector.readsSoFar;
  ++sector.readsSoFar;

  SectorReading reading;
  const std::vector<uint8_t>* data = CopyForRead(sector, readIndex);

  if (FaultActs(sector)) {
    switch (sector.fault) {
      case SectorFault::IdCrc:
        reading.idCrcError = true;
        return reading;
      case SectorFault::NoDataMark:
        reading.noDataMark = true;
        return reading;
      case SectorFault::DataCrc:
        reading.dataCrcError = true;
        reading.deletedData = (sector.st2 & ST2_CM) != 0;
        reading.data = data;
        return reading;
      case SectorFault::WeakData: {
        sector.weakRead = *data;
        const size_t first = static_cast<size_t>(readIndex % 5) * 2;
        for (size_t i = first; i < first + 2 && i < sector.weakRead.size(); ++i) {
          sector.weakRead[i] = static_cast<uint8_t>(~sector.weakRead[i]);
        }
        reading.dataCrcError = true;
        reading.deletedData = (sector.st2 & ST2_CM) != 0;
        reading.data = &sector.weakRead;
        return reading;
      }
      case SectorFault::None:
        break;
    }
  }

  // The controller checks the ID field's CRC before it looks for the data
  // field, so a bad ID hides whatever the data field holds.
  if ((sector.st1 & ST1_DE) != 0 && (sector.st2 & ST2_DD) == 0) {
    reading.idCrcError = true;
    return reading;
  }
  if ((sector.st1 & ST1_MA) != 0 || (sector.st2 & ST2_MD) != 0) {
    reading.noDataMark = true;
    return reading;
  }
  reading.dataCrcError = (sector.st2 & ST2_DD) != 0;
  reading.deletedData = (sector.st2 & ST2_CM) != 0;
  reading.data = data;
  return reading;
}

bool IdCrcFails(const DiskSector& sector) {
  if (sector.fault == SectorFault::IdCrc && sector.faultReads != 0) return true;
  return (sector.st1 & ST1_DE) != 0 && (sector.st2 & ST2_DD) == 0;
}

namespace {

std::vector<DiskSector> InRisingOrder(const std::vector<DiskSector>& sectors) {
  std::vector<DiskSector> sorted = sectors;
  // Stable, so that sectors recorded twice under one number keep their order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const DiskSector& a, const DiskSector& b) { return a.r < b.r; });
  return sorted;
}

bool FromCylinder(const Disk& disk, const DiskTrack& track, int fromCylinder) {
  const size_t index = static_cast<size_t>(&track - disk.tracks.data());
  return disk.sides > 0 && static_cast<int>(index) / disk.sides >= fromCylinder;
}

}  // namespace

void LayOutSequential(Disk& disk, int fromCylinder) {
  for (DiskTrack& track : disk.tracks) {
    if (FromCylinder(disk, track, fromCylinder)) track.sectors = InRisingOrder(track.sectors);
  }
}

void LayOutInterleaved(Disk& disk, int fromCylinder) {
  for (DiskTrack& track : disk.tracks) {
    if (!FromCylinder(disk, track, fromCylinder)) continue;
    std::vector<DiskSector> sorted = InRisingOrder(track.sectors);
    const size_t n = sorted.size();
    const size_t secondHalf = (n + 1) / 2;
    // Every other position around the track: after one sector the controller
    // has a whole sector's time to hand it over before the next one it wants
    // comes under the head.
    for (size_t position = 0; position < n; ++position) {
      const size_t index = (position % 2 == 0) ? position / 2 : secondHalf + position / 2;
      track.sectors[position] = std::move(sorted[index]);
    }
  }
}

}  // namespace emulated
