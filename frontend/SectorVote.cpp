#include "frontend/SectorVote.h"

namespace sector_vote {

void Votes::Begin(const DiskProfile& profile, const uint8_t* earlier) {
  reads_ = profile.VoteReads;
  sectorBytes_ = profile.SectorBytes;
  readCount_ = 0;
  earlier_ = earlier;
}

void Votes::Add(const uint8_t* bytes, uint16_t count) {
  if (readCount_ >= MostReads) return;
  uint8_t* into = reads_ + readCount_++ * sectorBytes_;
  for (uint16_t i = 0; i < count && i < sectorBytes_; ++i) into[i] = bytes[i];
}

uint16_t Votes::Combine(uint8_t* into, uint16_t count) const {
  if (count > sectorBytes_) count = sectorBytes_;
  const uint8_t first = earlier_ != nullptr ? 0 : 1;
  const uint8_t votes = static_cast<uint8_t>(readCount_ + 1 - first);
  if (votes == 0) return 0;
  uint16_t differing = 0;
  for (uint16_t position = 0; position < count; ++position) {
    // Vote 0 is the earlier data, votes 1 on the reads in their order.
    uint8_t values[MostReads + 1] = {};
    uint8_t n = 0;
    if (first == 0) values[n++] = earlier_[position];
    for (uint8_t r = 0; r < readCount_; ++r) values[n++] = reads_[r * sectorBytes_ + position];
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
