// HxC's older bitcell images (.mfm), as their published description has them.
//
// Header (19 bytes, little-endian): "HXCMFM" and a NUL, number of tracks
// (16 bits), number of sides (8), rpm (16), bit rate in kb/s (16), interface
// type (8), the offset of the track list (32). Each entry of the list (11
// bytes): track number (16), side (8), the track's size in bytes (32) and its
// offset in the file (32). A track is the bit cells of one revolution, eight to
// a byte from its top bit, at twice the bit rate.
#include <string.h>

#include <algorithm>

#include "platform/emulated/DiskImage.h"
#include "platform/emulated/flux/FluxDisk.h"
#include "platform/emulated/flux/FluxImages.h"

namespace emulated::flux {

namespace {
constexpr size_t kHeaderBytes = 19, kEntryBytes = 11;
}  // namespace

bool LoadHxcMfm(const ImageSource& file, Disk& disk, std::string& error) {
  uint8_t header[kHeaderBytes];
  if (!file.Read(0, sizeof header, header) || memcmp(header, "HXCMFM", 7) != 0) {
    error = "an HxC MFM image begins with \"HXCMFM\" and a header of 19 bytes";
    return false;
  }
  const unsigned tracks = Le16(header + 7), sides = header[9];
  const unsigned bitRate = Le16(header + 12);
  const uint32_t list = Le32(header + 15);
  if (tracks == 0 || sides < 1 || sides > 2) {
    error = "the HxC MFM header gives " + std::to_string(tracks) + " tracks of " +
            std::to_string(sides) + " sides (1 or 2)";
    return false;
  }
  if (bitRate < 100 || bitRate > 1000) {
    error = "the HxC MFM header gives a bit rate of " + std::to_string(bitRate) +
            " kb/s, none a floppy disk is recorded at";
    return false;
  }
  std::vector<uint8_t> entries;
  if (!file.Read(list, size_t{tracks} * sides * kEntryBytes, entries)) {
    error = "the HxC MFM image ends inside its track list (" + std::to_string(tracks * sides) +
            " entries from byte " + std::to_string(list) + ")";
    return false;
  }
  int cylinders = 0;
  for (size_t e = 0; e < size_t{tracks} * sides; ++e) {
    const int track = Le16(&entries[e * kEntryBytes]);
    if (track < kMaxRawCylinders) cylinders = std::max(cylinders, track + 1);
  }
  FluxDiskBuilder builder(std::max(cylinders, 1), static_cast<int>(sides));
  const double cellNs = 1e6 / (2.0 * bitRate);
  uint64_t total = 0;
  std::vector<uint8_t> data;
  FluxTrack flux;
  for (size_t e = 0; e < size_t{tracks} * sides; ++e) {
    const uint8_t* entry = &entries[e * kEntryBytes];
    const int track = Le16(entry), side = entry[2];
    const uint32_t size = Le32(entry + 3), at = Le32(entry + 7);
    const std::string name = "track " + std::to_string(track) + " side " + std::to_string(side);
    if (side >= static_cast<int>(sides)) {
      error = "the HxC MFM image lists " + name + " of a disk of " + std::to_string(sides) +
              (sides == 1 ? " side" : " sides");
      return false;
    }
    total += size;
    if (total > file.Size() || !file.Read(at, size, data)) {
      error = "the HxC MFM image's " + name + ": its " + std::to_string(size) + " bytes at byte " +
              std::to_string(at) + " lie past the end of the file";
      return false;
    }
    if (track >= kMaxRawCylinders || size == 0) continue;
    flux.cylinder = track;
    flux.side = side;
    flux.revolutions.assign(1, FromBitcells(data.data(), size_t{size} * 8, false, cellNs));
    if (!builder.AddTrack(flux, error)) {
      error = "the HxC MFM image, " + error;
      return false;
    }
  }
  builder.Finish("HxC MFM image", disk);
  return true;
}

}  // namespace emulated::flux
