#include "platform/emulated/DiskImage.h"

namespace emulated {

namespace {

constexpr uint8_t kTrDosSectorIds[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// TR-DOS formats every track with sixteen 256-byte sectors, interleaved so that
// the Spectrum has time to take one sector before the next it wants arrives,
// and writes head number 0 into the IDs of both sides.
constexpr RawImageFormat kTrDos = {
    "TR-DOS image (.trd)", 16, 256, 1, kTrDosSectorIds, true, true,
};

}  // namespace

bool LoadTrd(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error) {
  return LoadRawImage(bytes, kTrDos, disk, error);
}

}  // namespace emulated
