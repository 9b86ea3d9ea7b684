// What one run of a program keeps while it goes, in one object: the record of
// its sectors, the files of the disk they hurt, the names of its own files,
// the side-one head number, the order and the votes of the sectors being
// read, the progress line, and the work that waits for a moment when no
// sector is waited for. The programs make one,
// statically (the DOS programs have no heap), and pass it to whatever reads or
// changes it; a stop from outside reaches it through the one pointer the stop
// handler keeps.
#pragma once

#include <stdint.h>

#include "base/Services.h"
#include "base/ShortText.h"
#include "frontend/DamagedFiles.h"
#include "frontend/LiveProgress.h"
#include "frontend/SectorOrder.h"
#include "frontend/SectorRecord.h"
#include "frontend/SectorVote.h"
#include "profiles/DiskProfile.h"

// A sector as the cylinder loop asks the controller for it.
struct SectorPlace {
  uint8_t drive;
  uint8_t cylinder;
  uint8_t head;
  uint8_t headNumber;  // in the sector ID
  uint8_t sector;
};

// The work the cylinder loop leaves for the time a sector passes under the
// head, or the head settles after the next seek.
struct CylinderWork {
  // The end of a sector's line, its place in the record and the running
  // count: what waits while the next sector passes under the head.
  bool sectorDue;
  SectorPlace place;
  uint8_t slot;
  SectorOutcome outcome;
  // The side read last, whole in TrackBuffer, and not yet handed over to go
  // to the image; and the cylinder whose sides are in, and whose writing and
  // map wait for the settling after the next seek.
  bool sideReadDue;
  uint32_t sideReadStart;
  bool cylinderDue;
  uint8_t cylinderDueNumber;
  bool cylinderWritten;
  // The head number side 1 is read with after a sector showed that the head
  // test chose the wrong one (a read that failed for another reason can
  // mislead it).
  bool sideOneOtherHeadNumber;
};

// The side on its way to the image, kept whole in the profile's OutgoingSide
// until it is both written and summed.
struct KeptSide {
  const DiskProfile* profile;
  FileHandle image;
  bool update;  // a pass over an image made before: each side goes to its place
  bool held;    // OutgoingSide holds a side
  bool written;
  uint16_t summed;  // bytes of it
  uint32_t position;
};

struct RunState {
  sector_map::Record record;
  // Side 1 of the disk carries head number 0 in its sector IDs, as the head
  // test before the run found.
  bool sideOneHeadZero;
  CylinderWork cylinder;
  KeptSide kept;
  sector_vote::Votes votes;
  SectorOrder order;
  LiveProgress progress;
  damage::DamagedFiles damage;
  // Each sector's status as the run has it, and as the last map written has
  // them: what a summary after a stop counts, so that it says what the map on
  // the disk says.
  sector_map::SectorStatuses statuses;
  sector_map::SectorStatuses mapped;
  sector_map::ListedSector listed[sector_map::MostListed];
  ShortText image;   // the image's name
  ShortText map;     // the map's name
  ShortText newMap;  // the name a new map is written under, beside it
};

[[gnu::always_inline]] inline uint16_t SectorsPerCylinder(const RunState& run) {
  return static_cast<uint16_t>(2 * run.record.profile->SectorsPerTrack);
}
[[gnu::always_inline]] inline uint16_t TotalSectors(const RunState& run) {
  return static_cast<uint16_t>(run.record.cylinders * SectorsPerCylinder(run));
}
[[gnu::always_inline]] inline uint16_t SectorsDone(const RunState& run) {
  return static_cast<uint16_t>(run.record.cylindersDone * SectorsPerCylinder(run));
}

// Which of the run's files is being written (WritingImage, WritingMap, or
// WritingNothing), for what a stop on a failed write says.
inline void NoteWriting(RunState& run, uint8_t what) { run.record.writing = what; }

// The map just written holds the record as it stands.
inline void StatusesMapped(RunState& run) {
  run.mapped = run.statuses;
  run.record.mapCylindersDone = run.record.cylindersDone;
}

// The run from `index` on, up to `end`, of the statuses as the map tells them:
// in a first pass, sectors of cylinders not yet wholly in the image count as
// not read; a later pass starts from the statuses of the map it updates, which
// are true of the image throughout.
sector_map::MapRun MapRunFrom(const RunState& run, unsigned index, unsigned end);
// The same of the statuses as the last map written has them.
sector_map::MapRun MappedRunFrom(const RunState& run, unsigned index, unsigned end);
