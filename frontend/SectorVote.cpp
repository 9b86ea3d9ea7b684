#include "frontend/SectorVote.h"

namespace sector_vote {
namespace {

// MostReads reads of `sectorBytes` each, one after the other: 2.25 KiB for
// TR-DOS, 9 KiB for iS-DOS.
uint8_t* reads = nullptr;
uint16_t sectorBytes = 0;
uint8_t readCount = 0;
const uint8_t* earlierData = nullptr;

}  // namespace

void BeginVotes(const DiskProfile& profile, const uint8_t* earlier) {
  reads = profile.VoteReads;
  sectorBytes = profile.SectorBytes;
  readCount = 0;
  earlierData = earlier;
}

void AddVote(const uint8_t* bytes, uint16_t count) {
  if (readCount >= MostReads) return;
  uint8_t* into = reads + readCount++ * sectorBytes;
  for (uint16_t i = 0; i < count && i < sectorBytes; ++i) into[i] = bytes[i];
}

uint8_t ReadVotes() { return readCount; }

uint16_t CombineVotes(uint8_t* into, uint16_t count) {
  if (count > sectorBytes) count = sectorBytes;
  const uint8_t first = earlierData != nullptr ? 0 : 1;
  const uint8_t votes = static_cast<uint8_t>(readCount + 1 - first);
  if (votes == 0) return 0;
  uint16_t differing = 0;
  for (uint16_t position = 0; position < count; ++position) {
    // Vote 0 is the earlier data, votes 1 on the reads in their order.
    uint8_t values[MostReads + 1] = {};
    uint8_t n = 0;
    if (first == 0) values[n++] = earlierData[position];
    for (uint8_t r = 0; r < readCount; ++r) values[n++] = reads[r * sectorBytes + position];
    uint8_t best = values[0];
    uint8_t bestCount = 0;
    bool agree = true;
    for (uint8_t i = 0; i < n; ++i) {
      if (values[i] != values[0]) agree = false;
      uint8_t same = 0;
      for (uint8_t j = 0; j < n; ++j) {
        if (values[j] == values[i]) ++same;
      }
      // Strictly more: a value first given by an earlier vote keeps a tie.
      if (same > bestCount) {
        best = values[i];
        bestCount = same;
      }
    }
    if (!agree) ++differing;
    into[position] = best;
  }
  return differing;
}

}  // namespace sector_vote
