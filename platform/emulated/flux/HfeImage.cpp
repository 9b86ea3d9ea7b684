// HxC floppy emulator images (.hfe) of version 1, as their published
// description has them: bit cells of one revolution per track side.
//
// Header (512 bytes): "HXCPICFE", format revision 0, number of tracks, number
// of sides, track encoding, bit rate in kb/s (0x0C), rpm (0x0E), interface mode,
// a spare byte, the offset of the track list in 512-byte blocks (0x12). Each
// entry of the track list: the offset of the track's data in blocks and its
// length in bytes, both sides together (16-bit little-endian each). A track's
// data goes in 512-byte blocks, the first 256 bytes of each side 0's, the next
// 256 side 1's; the cells of each byte are sent from its lowest bit. The cells
// come at twice the bit rate: an MFM bit is a clock cell and a data cell.
#include <string.h>

#include <algorithm>

#include "platform/emulated/DiskImage.h"
#include "platform/emulated/flux/FluxDisk.h"
#include "platform/emulated/flux/FluxImages.h"

namespace emulated::flux {

namespace {
constexpr size_t kBlock = 512, kHalfBlock = 256;
constexpr size_t kListEntryBytes = 4;
}  // namespace

bool LoadHfe(const ImageSource& file, Disk& disk, std::string& error) {
  uint8_t header[0x1A];
  if (!file.Read(0, sizeof header, header) ||
      (memcmp(header, "HXCPICFE", 8) != 0 && memcmp(header, "HXCHFEV3", 8) != 0)) {
    error = "an HFE image begins with \"HXCPICFE\" and a header of 512 bytes";
    return false;
  }
  if (memcmp(header, "HXCHFEV3", 8) == 0 || header[8] != 0) {
    error =
        "the HFE image is of another version than 1 (\"HXCPICFE\", revision 0); the HxC "
        "software saves a disk as version 1";
    return false;
  }
  const unsigned tracks = header[9], sides = header[10];
  const unsigned bitRate = Le16(header + 0x0C);
  const uint64_t list = uint64_t{Le16(header + 0x12)} * kBlock;
  if (tracks == 0 || sides < 1 || sides > 2) {
    error = "the HFE header gives " + std::to_string(tracks) + " tracks of " +
            std::to_string(sides) + " sides (1 or 2)";
    return false;
  }
  if (bitRate < 100 || bitRate > 1000) {
    error = "the HFE header gives a bit rate of " + std::to_string(bitRate) +
            " kb/s, none a floppy disk is recorded at";
    return false;
  }
  std::vector<uint8_t> entries;
  if (!file.Read(list, tracks * kListEntryBytes, entries)) {
    error = "the HFE image ends inside its track list (" + std::to_string(tracks) +
            " entries from byte " + std::to_string(list) + ")";
    return false;
  }
  const int cylinders = std::min<int>(static_cast<int>(tracks), kMaxRawCylinders);
  FluxDiskBuilder builder(cylinders, static_cast<int>(sides));
  const double cellNs = 1e6 / (2.0 * bitRate);
  uint64_t total = 0;
  std::vector<uint8_t> data, cells;
  FluxTrack flux;
  for (int track = 0; track < cylinders; ++track) {
    const uint64_t at = uint64_t{Le16(&entries[track * kListEntryBytes])} * kBlock;
    const size_t length = Le16(&entries[track * kListEntryBytes + 2]);
    // Each side's cells fill whole half-blocks of a block; the last block may
    // be cut short by the end of the file no further than its side 0 half.
    const size_t stored = (length + kBlock - 1) / kBlock * kBlock;
    total += length;
    if (total > file.Size() || !file.Holds(at, length) ||
        !file.Read(at, static_cast<size_t>(std::min<uint64_t>(stored, file.Size() - at)), data)) {
      error = "the HFE image's track " + std::to_string(track) + ": its " + std::to_string(length) +
              " bytes at byte " + std::to_string(at) + " lie past the end of the file";
      return false;
    }
    const size_t sideBytes = length / 2;
    for (unsigned side = 0; side < sides; ++side) {
      cells.assign(sideBytes, 0);
      for (size_t i = 0; i < sideBytes; ++i) {
        const size_t from = i / kHalfBlock * kBlock + side * kHalfBlock + i % kHalfBlock;
        cells[i] = from < data.size() ? data[from] : 0;
      }
      flux.cylinder = track;
      flux.side = static_cast<int>(side);
      flux.revolutions.assign(1, FromBitcells(cells.data(), sideBytes * 8, true, cellNs));
      if (sideBytes == 0) flux.revolutions.clear();
      if (!builder.AddTrack(flux, error)) {
        error = "the HFE image, " + error;
        return false;
      }
    }
  }
  builder.Finish("HFE image", disk);
  return true;
}

}  // namespace emulated::flux
