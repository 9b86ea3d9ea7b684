#include "platform/emulated/DiskImage.h"

namespace emulated {

namespace {

// iS-DOS tracks carry five 1024-byte sectors numbered 1, 2, 3, 4 and 9, in that
// order around the track, with the side's own head number in their IDs. The
// image keeps them in the same order, so its fifth slot holds sector 9.
constexpr uint8_t kIsDosSectorIds[5] = {1, 2, 3, 4, 9};

constexpr RawImageFormat kIsDos = {
    "iS-DOS image (.isd)", 5, 1024, 3, kIsDosSectorIds, false, false,
};

}  // namespace

bool LoadIsd(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error) {
  return LoadRawImage(bytes, kIsDos, disk, error);
}

}  // namespace emulated
