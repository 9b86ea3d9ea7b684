// The disk in an emulated drive: a small model of what is recorded on it.
// Disk -> tracks (one per cylinder and side) -> sectors in their physical order
// around the track, each with its ID field, its data and what reading it gives.
// Image loaders only translate between their bytes and this model. A track read
// from a flux image is several revolutions of it, each with the sectors that
// revolution showed and where they passed the head.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "driver/Upd765Facts.h"

namespace emulated {

// Status bits as an Extended DSK image records them for a sector: the
// controller's own ST1 and ST2 bits.
using upd765::ST1_DE;
using upd765::ST1_MA;
using upd765::ST1_ND;
using upd765::ST2_CM;
using upd765::ST2_DD;
using upd765::ST2_MD;

// A fault laid on a sector by a fault script, on top of what the image records.
// WeakData is a data CRC error whose bytes vary from read to read, as a weak
// spot of the coating gives: read k of the sector (from 0) inverts the bytes
// 2 (k mod 5) and 2 (k mod 5) + 1, so that each of the first ten bytes is wrong
// in one read of every five.
enum class SectorFault : uint8_t { None, DataCrc, IdCrc, NoDataMark, WeakData };

// A fault for a number of reads (-1: every read from then on).
struct FaultSpell {
  SectorFault fault;
  int reads;
};

struct DiskSector {
  // The ID field: cylinder, head number, sector number, size code.
  uint8_t c = 0, h = 0, r = 0, n = 0;
  // What the image records of reading it (Extended DSK semantics).
  uint8_t st1 = 0, st2 = 0;
  // The data field. Several copies for a weak sector: each read delivers the next.
  std::vector<std::vector<uint8_t>> copies;

  SectorFault fault = SectorFault::None;
  int faultReads = -1;  // the fault acts on this many more reads; -1: on every read
  // Faults that take over, one after another, once the one before has run out.
  std::vector<FaultSpell> laterFaults;
  std::vector<uint8_t> weakRead;  // the bytes a read of weak data delivered

  int readsSoFar = 0;  // reads that reached this sector's ID
};

// What one read of a sector gives, once its ID has been found.
struct SectorReading {
  bool idCrcError = false;    // the ID field fails its CRC: no data follows
  bool noDataMark = false;    // no data address mark: no data follows
  bool dataCrcError = false;  // the data arrives, but its CRC fails
  bool deletedData = false;   // a deleted data address mark
  // The bytes delivered: null when no data field follows, an empty record when
  // the image holds no bytes for the sector.
  const std::vector<uint8_t>* data = nullptr;
};

// Makes one read of the sector: counts it against the fault's reads and steps
// through the weak copies.
SectorReading ReadSectorOnce(DiskSector& sector);

// Whether the sector's ID field fails its CRC when it passes under the head
// now. Only a read of the sector counts against a fault's reads.
bool IdCrcFails(const DiskSector& sector);

// Where a sector's fields pass the head, in nanoseconds from the index pulse.
struct SectorPlace {
  uint64_t idStartNs;    // the sync in front of the ID address mark
  uint64_t idEndNs;      // the ID field and its CRC have passed
  uint64_t dataStartNs;  // the first data byte, after the data address mark
};

struct DiskTrack {
  unsigned dataRateKbps = 250;      // the rate it was recorded at
  std::vector<DiskSector> sectors;  // in physical order, from the index hole on
  // Recorded in single density (FM): a read in MFM finds no ID on it.
  bool fmRecording = false;

  // Measured on a flux image: where each sector of `sectors` passed the head,
  // and one byte's time there. Empty for a sector image, whose track is laid
  // out as a formatter writes it (LayOutTrack).
  std::vector<SectorPlace> places;
  uint64_t byteNs = 0;
  // The further revolutions of the track that a flux image holds: the drive
  // shows this revolution, then each of these in turn, one per turn of the
  // disk, and then this one again.
  std::vector<DiskTrack> laterRevolutions;

  // What passes the head in the drive's revolution number `turn` (counted
  // from any fixed turn).
  DiskTrack& Revolution(uint64_t turn) {
    const uint64_t index = turn % (laterRevolutions.size() + 1);
    return index == 0 ? *this : laterRevolutions[static_cast<size_t>(index - 1)];
  }
};

// The time one turn of the disk takes at 300 rpm.
constexpr uint32_t kRevolutionMicroseconds300Rpm = 200000;

struct Disk {
  int cylinders = 0;
  int sides = 0;
  std::vector<DiskTrack> tracks;  // cylinder * sides + side
  std::string description;        // what the image was, for messages
  // The drive the image was taken in turned the disk in this time: 200 ms at
  // 300 rpm, 166.7 ms at 360 rpm. The emulated drive turns it as fast.
  uint32_t revolutionMicroseconds = kRevolutionMicroseconds300Rpm;
  // Read from a flux image: what is on each track is what the flux showed.
  bool fromFlux = false;

  DiskTrack* Track(int cylinder, int side) {
    if (cylinder < 0 || cylinder >= cylinders || side < 0 || side >= sides) return nullptr;
    return &tracks[static_cast<size_t>(cylinder * sides + side)];
  }
};

// Reorders every track from a cylinder on: sequential (sector numbers rising
// around the track) or interleaved (every other position: 1, 9, 2, 10, ... for
// sixteen sectors).
void LayOutSequential(Disk& disk, int fromCylinder = 0);
void LayOutInterleaved(Disk& disk, int fromCylinder = 0);

}  // namespace emulated
