// The flux of one track side as a flux image holds it: for each revolution
// recorded, the times between successive flux transitions from the index pulse
// on, and how long the revolution took from index to index.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace emulated::flux {

struct FluxRevolution {
  std::vector<uint32_t>
      intervalsNs;          // from the index (or the transition before) to each transition
  uint64_t durationNs = 0;  // index pulse to index pulse
};

struct FluxTrack {
  int cylinder = 0;
  int side = 0;
  std::vector<FluxRevolution> revolutions;
};

// One revolution recorded as bit cells (`cellCount` of them, from the index
// on, eight to a byte, the first cell in the top bit or, with `lowBitFirst`,
// in the bottom one): a transition at every cell that holds a 1.
FluxRevolution FromBitcells(const uint8_t* bytes, size_t cellCount, bool lowBitFirst,
                            double cellNs);

// The longest revolution a flux image may give: a drive turning at less than
// a tenth of its speed records nothing a controller could read.
constexpr uint64_t kLongestRevolutionNs = 2'000'000'000;

}  // namespace emulated::flux
