// The record of the run's sectors that the map writer and the closing summary
// read: one status a sector slot, the sectors listed one by one, and what kind
// of map there is beside the image.
#pragma once

#include <stdint.h>

#include "frontend/SectorMap.h"

namespace sector_map {

// The sectors of the longest run either program makes: 87 cylinders of two
// sides of the most sectors a side holds.
constexpr uint16_t MostRunSectors = 87 * 2 * MostSectorsPerSide;
// The sectors not read cleanly that the map describes one by one; a disk with
// more has the rest in its blocks alone.
constexpr uint8_t MostListed = 48;
constexpr uint8_t MostLabelBytes = 16;

enum : uint8_t { NotRead = 0, ReadClean, SavedWithCrcError, Lost };  // two bits

struct ListedSector {
  uint8_t cylinder;
  uint8_t head;
  uint8_t sector;
  SectorOutcome outcome;
};

// What kind of map there is beside the image.
enum : uint8_t { MapOff, MapNameTooLong, MapNotCreated, MapOpen };

struct Record {
  bool active;
  const DiskProfile* profile;
  uint8_t drive;
  uint8_t firstTrack;
  uint8_t cylinders;      // the run set out to read
  uint8_t cylindersDone;  // both sides in the image
  uint8_t maxTries;
  bool motorOffMethod;
  bool sideOneHeadZero;
  // Side 1 showed its sectors under the other head number from this cylinder on
  // (the head test was misled); sideOneSwitched tells whether it did.
  bool sideOneSwitched;
  uint8_t sideOneSwitchCylinder;
  uint8_t dataRate;
  bool ended;
  bool escape;
  uint8_t escapeCylinder;
  uint8_t map;
  FileHandle mapFile;  // the new map while it is being written
  // The new map is taking the map's place: on DOS the old one is gone for a
  // moment, and the new one is then the only whole map.
  volatile bool replacingMap;
  uint32_t pass;             // 1 for the run that made the image, then 2, 3, ...
  uint16_t passTried;        // sectors this pass made tries on
  uint16_t passClean;        // of those, read clean now
  bool changed;              // sectors recorded since the map was last written
  uint8_t writing;           // the file being written now (WritingImage, WritingMap), for a stop
  uint8_t mapCylindersDone;  // cylindersDone as the last map written has it
  uint8_t labelLength;
  uint8_t label[MostLabelBytes];
  bool labelUnread;  // the label sector could not be read: the label is not known
  uint8_t listedCount;
  uint16_t unlisted;
};

extern Record record;
extern ShortText imageText;   // the image's name
extern ShortText mapText;     // the map's name
extern ShortText newMapText;  // the name a new map is written under, beside it
// Each sector's status (NotRead, ReadClean, ...) in two bits, four sectors to a
// byte: a quarter of the DOS programs' data a byte each would take.
extern uint8_t sectorStatusBits[(MostRunSectors + 3) / 4];
[[gnu::always_inline]] inline uint8_t SectorStatus(uint16_t index) {
  return static_cast<uint8_t>(sectorStatusBits[index / 4] >> (index % 4 * 2) & 3);
}
inline void SetSectorStatus(uint16_t index, uint8_t status) {
  uint8_t& bits = sectorStatusBits[index / 4];
  const int shift = index % 4 * 2;
  bits = static_cast<uint8_t>((bits & ~(3 << shift)) | (status & 3) << shift);
}
// Every sector not read.
inline void ClearSectorStatuses() {
  for (uint8_t& bits : sectorStatusBits) bits = 0;
}
extern ListedSector listed[MostListed];

[[gnu::always_inline]] inline uint16_t SectorsPerCylinder() {
  return static_cast<uint16_t>(2 * record.profile->SectorsPerTrack);
}
[[gnu::always_inline]] inline uint16_t TotalSectors() {
  return static_cast<uint16_t>(record.cylinders * SectorsPerCylinder());
}
[[gnu::always_inline]] inline uint16_t SectorsDone() {
  return static_cast<uint16_t>(record.cylindersDone * SectorsPerCylinder());
}

// The sector statuses as the last map written has them: what a summary after a
// stop counts, so that it says what the map on the disk says.
extern uint8_t mappedStatusBits[(MostRunSectors + 3) / 4];
// The map just written holds the record as it stands.
inline void StatusesMapped() {
  for (uint16_t i = 0; i < sizeof sectorStatusBits; ++i) mappedStatusBits[i] = sectorStatusBits[i];
  record.mapCylindersDone = record.cylindersDone;
}

// A run of sectors of one status: the status, and the sector after the run.
// The map, rewritten after every cylinder, and the closing summary go through
// the disk by its runs: four statuses to a byte, a byte whose four are all the
// run's is passed over at once.
struct MapRun {
  uint16_t end;
  uint8_t status;
};
// The run from `index` on, up to `end`, of the statuses as the map tells them
// (with `mapped`, as the last map written has them): in a first pass, sectors
// of cylinders not yet wholly in the image count as not read; a later pass
// starts from the statuses of the map it updates, which are true of the image
// throughout.
MapRun MapRunFrom(unsigned index, unsigned end, bool mapped = false);

// The map file rewritten whole from the record.
void WriteMap();
// The closing summary on the error channel; `stopStatus` is the exit status of
// a stop from outside, or -1 when the run ended by itself.
void Report(int stopStatus);
// The stop handler: the summary of a run stopped from outside its own course.
void ReportStop(int status);

}  // namespace sector_map
