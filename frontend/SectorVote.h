// The reads of one sector that all came with a data CRC error, combined byte by
// byte: a worn spot gives mostly right bytes, and its weak bytes differ from
// read to read, so the value most reads agree on is the likeliest.
#pragma once

#include <stdint.h>

#include "profiles/DiskProfile.h"

namespace sector_vote {

// As many reads as a sector is ever tried, each kept in the profile's VoteReads.
constexpr uint8_t MostReads = MostSectorReads;

// The votes of the sector being read.
class Votes {
 public:
  // Starts the votes of a sector of the profile's size. `earlier`, when not
  // null, is data kept from an earlier pass: it counts as one more vote, the
  // earliest.
  void Begin(const DiskProfile& profile, const uint8_t* earlier);
  // One read's first `count` bytes (at most a sector's); a read beyond
  // MostReads is not counted.
  void Add(const uint8_t* bytes, uint16_t count);
  // The reads counted so far (the earlier data not among them).
  uint8_t Reads() const { return readCount_; }
  // Byte by byte, the value most votes gave (a tie goes to the earliest vote),
  // into `into`, which may be the earlier data itself; gives the number of byte
  // positions at which the votes did not all agree.
  uint16_t Combine(uint8_t* into, uint16_t count) const;

 private:
  // MostReads reads of `sectorBytes_` each, one after the other: 2.25 KiB for
  // TR-DOS, 9 KiB for iS-DOS.
  uint8_t* reads_ = nullptr;
  uint16_t sectorBytes_ = 0;
  uint8_t readCount_ = 0;
  const uint8_t* earlier_ = nullptr;
};

}  // namespace sector_vote
