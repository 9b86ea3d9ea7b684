// The record of a run's sectors, as the map writer and the closing summary read
// it: how the tries of each sector ended, one status a sector slot, the sectors
// listed one by one, what the run set out to read and how far it came, and
// what kind of map there is beside the image.
#pragma once

#include <stdint.h>

#include "profiles/DiskProfile.h"

// How the tries of one sector ended.
struct SectorOutcome {
  uint8_t status;  // FdcStatus of the last try; FdcUserBreak when a key stopped it untried
  uint8_t tries;   // reads made
  bool saved;      // the data arrived with a CRC error and went into the image
  uint8_t st1;     // ST1 and ST2 of the last try
  uint8_t st2;
  // The data saved: how many reads with a CRC error were combined byte by byte
  // (1: saved as read), whether data saved by an earlier pass was one of the
  // votes, and at how many byte positions the votes did not all agree.
  uint8_t reads = 0;
  bool withEarlier = false;
  uint16_t differing = 0;
  // A pass over an image made before: nothing read now, and the data saved
  // earlier stays in the image (`keptEarlier`), or the image keeps whatever it
  // held, the sector having been left untried (`untouched`).
  bool keptEarlier = false;
  bool untouched = false;
  bool imageKept = false;  // nothing read, and the image's bytes stay as they were
};

// Which of the run's files is being written, for what a stop on a failed
// write says: the image, or the map.
enum : uint8_t { WritingNothing, WritingImage, WritingMap };

namespace sector_map {

// The sectors of the longest run either program makes: 87 cylinders of two
// sides of the most sectors a side holds.
constexpr uint16_t MostRunSectors = 87 * 2 * MostSectorsPerSide;
// The sectors not read cleanly that the map describes one by one; a disk with
// more has the rest in its blocks alone.
constexpr uint8_t MostListed = 48;
constexpr uint8_t MostLabelBytes = 16;

enum : uint8_t { NotRead = 0, ReadClean, SavedWithCrcError, Lost };  // two bits

// Each sector's status (NotRead, ReadClean, ...) in two bits, four sectors to
// a byte: a quarter of the DOS programs' data a byte each would take.
class SectorStatuses {
 public:
  [[gnu::always_inline]] uint8_t At(unsigned index) const {
    return static_cast<uint8_t>(bits_[index / 4] >> (index % 4 * 2) & 3);
  }
  void Set(unsigned index, uint8_t status) {
    uint8_t& bits = bits_[index / 4];
    const int shift = index % 4 * 2;
    bits = static_cast<uint8_t>((bits & ~(3 << shift)) | (status & 3) << shift);
  }
  // Every sector not read.
  void Clear() {
    for (uint8_t& bits : bits_) bits = 0;
  }
  // The byte that holds the statuses of sectors `index` to `index` + 3, for
  // who goes through them by runs of one status.
  [[gnu::always_inline]] uint8_t Quad(unsigned index) const { return bits_[index / 4]; }

 private:
  uint8_t bits_[(MostRunSectors + 3) / 4];
};

struct ListedSector {
  uint8_t cylinder;
  uint8_t head;
  uint8_t sector;
  SectorOutcome outcome;
};

// What kind of map there is beside the image.
enum : uint8_t { MapOff, MapNameTooLong, MapNotCreated, MapOpen };

// What the run set out to read, how far it came, and what the map's heading
// tells of it.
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

// A run of sectors of one status: the status, and the sector after the run.
// The map, rewritten after every cylinder, and the closing summary go through
// the disk by its runs: four statuses to a byte, a byte whose four are all the
// run's is passed over at once.
struct MapRun {
  uint16_t end;
  uint8_t status;
};

}  // namespace sector_map
