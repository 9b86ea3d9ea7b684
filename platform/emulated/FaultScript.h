// A fault script: what goes wrong on an emulated disk and drive, one directive a
// line, '#' starting a comment.
//   bad C S R crc|weak|idcrc|nodam [N]  that fault on the first N reads (every read
//                                   without N); several for a sector act one after another
//   missing C S R                   that sector ID is not on the track
//   side1-head 0|1                  the head number in the IDs of side 1
//   layout interleave|sequential [from C]
//                                   the physical order of the sectors, from cylinder C
//                                   on (from 0 without it); a later line wins
//   rate 125|250|300|500            the disk's recorded data rate, kb/s
//   key C S R CODE                  a key is pressed when the first read of that sector starts
//   no-controller                   nothing answers at the controller's ports
// C is the cylinder, S the side (physical head), R the sector number.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/emulated/Disk.h"

namespace emulated {

struct FaultScript {
  struct Bad {
    int cylinder, side, sector;
    SectorFault fault;
    int reads;  // -1: every read
  };
  struct Missing {
    int cylinder, side, sector;
  };
  struct Key {
    int cylinder, side, sector;
    uint8_t code;
  };
  enum class Layout : uint8_t { AsImage, Interleave, Sequential };
  struct LayoutFrom {
    Layout layout;
    int fromCylinder;
  };

  std::vector<Bad> bad;
  std::vector<Missing> missing;
  int sideOneHead = -1;             // -1: as the image has it
  std::vector<LayoutFrom> layouts;  // in the script's order
  unsigned rateKbps = 0;            // 0: as the image has it
  std::vector<Key> keys;
  bool noController = false;
};

// A line that is not understood fails with a message naming the file and line.
bool ParseFaultScript(const std::string& text, const std::string& fileName, FaultScript& script,
                      std::string& error);
bool LoadFaultScriptFile(const std::string& path, FaultScript& script, std::string& error);

// Lays the disk's faults on it (bad, missing, side1-head, layout, rate). The key
// and controller directives are the machine's (EmulatedPc). A directive that names
// a sector the disk does not have fails with a message.
bool ApplyDiskFaults(const FaultScript& script, Disk& disk, std::string& error);

}  // namespace emulated
