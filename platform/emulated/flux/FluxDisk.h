// The disk a flux image holds, built one track side at a time as the image's
// reader hands them over, so that only one track's flux is in memory at once:
// each revolution is decoded into what the drive shows in that turn of the
// disk. The drive then turns as fast as the one the image was taken in did.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/emulated/Disk.h"
#include "platform/emulated/flux/FluxTrack.h"

namespace emulated::flux {

class FluxDiskBuilder {
 public:
  FluxDiskBuilder(int cylinders, int sides);

  // A track side of the image; one with no revolution is unformatted. A
  // revolution no drive could have recorded is refused, the message naming it.
  bool AddTrack(const FluxTrack& track, std::string& error);
  // The disk, described for messages as `what` (the image's format).
  void Finish(const std::string& what, Disk& disk);

 private:
  Disk disk_;
  int revolutions_ = 0;   // the most any track side holds
  uint64_t totalNs_ = 0;  // of all the revolutions decoded
  uint64_t turns_ = 0;
  // For each track decoded (by its index), how long each revolution took.
  std::vector<std::pair<size_t, std::vector<uint64_t>>> durations_;
};

}  // namespace emulated::flux
