// The DSK image formats of the CPC emulators, which record each track as its
// sector IDs, the controller's status bytes for each sector and the data.
//
// Disk information block (256 bytes): signature, creator, tracks at 0x30, sides
// at 0x31; the plain format gives one track block size at 0x32 (little-endian),
// the extended one a table from 0x34 with the high byte of each block's size
// (0: the track is unformatted and has no block). Track blocks follow from 0x100,
// track 0 side 0, track 0 side 1, track 1 side 0, ...
//
// Track information block: "Track-Info\r\n", track 0x10, side 0x11, data rate
// 0x12, recording mode 0x13, sector size code 0x14, sector count 0x15, gap 3
// 0x16, filler 0x17, then 8 bytes per sector from 0x18 (C H R N ST1 ST2 and,
// in the extended format, the stored data length little-endian). Sector data
// follows from 0x100 of the block, in the order of the list.
#include <string.h>

#include "platform/emulated/DiskImage.h"

namespace emulated {

namespace {

constexpr size_t kInfoBlockBytes = 0x100;
constexpr size_t kTrackSizeTable = 0x34;
constexpr size_t kMostTrackBlocks = kInfoBlockBytes - kTrackSizeTable;
constexpr size_t kSectorList = 0x18;
constexpr size_t kSectorInfoBytes = 8;
// The sector list has to end where the sector data begins.
constexpr size_t kMostSectorsPerTrack = (kInfoBlockBytes - kSectorList) / kSectorInfoBytes;

enum class DskKind { Standard, Extended };

std::string Where(size_t cylinder, size_t side) {
  return "cylinder " + std::to_string(cylinder) + " side " + std::to_string(side);
}

// The bytes a sector of size code N holds. Codes above 8 are not lengths a
// controller can transfer in one go; they count as the largest.
size_t DeclaredBytes(uint8_t sizeCode) { return size_t{128} << (sizeCode > 8 ? 8 : sizeCode); }

bool DataRateOf(uint8_t code, unsigned& kbps) {
  switch (code) {
    case 0:  // not recorded: the images that leave it out are all double density
    case 1:
      kbps = 250;
      return true;
    case 2:
      kbps = 500;
      return true;
    case 3:  // extra-high density, read with CCR code 3 on an 82077-class controller
      kbps = 1000;
      return true;
    default:
      return false;
  }
}

bool ReadTrackBlock(const uint8_t* block, size_t blockBytes, DskKind kind, size_t cylinder,
                    size_t side, DiskTrack& track, std::string& error) {
  if (memcmp(block, "Track-Info", 10) != 0) {
    error = "the track block of " + Where(cylinder, side) + " does not begin with \"Track-Info\"";
    return false;
  }
  if (kind == DskKind::Extended) {
    if (!DataRateOf(block[0x12], track.dataRateKbps)) {
      error = "the track block of " + Where(cylinder, side) + " gives data rate code " +
              std::to_string(block[0x12]) + ", not one of 0 to 3";
      return false;
    }
    const uint8_t mode = block[0x13];
    if (mode > 2) {
      error = "the track block of " + Where(cylinder, side) + " gives recording mode " +
              std::to_string(mode) + ", not 0 (unknown), 1 (FM) or 2 (MFM)";
      return false;
    }
    track.fmRecording = mode == 1;
  }
  const size_t sectorCount = block[0x15];
  if (sectorCount > kMostSectorsPerTrack) {
    error = "the track block of " + Where(cylinder, side) + " lists " +
            std::to_string(sectorCount) + " sectors; its sector list has room for " +
            std::to_string(kMostSectorsPerTrack);
    return false;
  }
  // The plain format gives every sector of a track the room of the track's
  // sector size code.
  const uint8_t trackSizeCode = block[0x14];
  if (kind == DskKind::Standard && trackSizeCode > 8) {
    error = "the track block of " + Where(cylinder, side) + " gives sector size code " +
            std::to_string(trackSizeCode) + ", larger than any sector";
    return false;
  }
  const size_t standardRoom = DeclaredBytes(trackSizeCode);

  size_t dataAt = kInfoBlockBytes;
  for (size_t i = 0; i < sectorCount; ++i) {
    const uint8_t* info = block + kSectorList + i * kSectorInfoBytes;
    DiskSector sector;
    sector.c = info[0];
    sector.h = info[1];
    sector.r = info[2];
    sector.n = info[3];
    sector.st1 = info[4];
    sector.st2 = info[5];
    const size_t declared = DeclaredBytes(sector.n);
    const size_t stored =
        kind == DskKind::Extended ? static_cast<size_t>(info[6] | (info[7] << 8)) : standardRoom;
    if (stored > blockBytes - dataAt) {
      error = "the data of sector " + std::to_string(sector.r) + " of " + Where(cylinder, side) +
              " (" + std::to_string(stored) + " bytes) runs past the end of its track block";
      return false;
    }
    const uint8_t* data = block + dataAt;
    if (kind == DskKind::Extended && stored > declared && stored % declared == 0) {
      // A weak sector: each copy is what one read of it gave.
      for (size_t at = 0; at < stored; at += declared) {
        sector.copies.emplace_back(data + at, data + at + declared);
      }
    } else if (kind == DskKind::Standard) {
      sector.copies.emplace_back(data, data + (declared < stored ? declared : stored));
    } else if (stored > 0) {
      sector.copies.emplace_back(data, data + stored);
    }
    dataAt += stored;
    track.sectors.push_back(std::move(sector));
  }
  return true;
}

bool LoadDsk(const std::vector<uint8_t>& bytes, DskKind kind, Disk& disk, std::string& error) {
  const char* const name = kind == DskKind::Extended ? "an Extended DSK image" : "a DSK image";
  const char* const signature = kind == DskKind::Extended ? "EXTENDED CPC DSK File" : "MV - CPC";
  const size_t size = bytes.size();
  if (size < strlen(signature) || memcmp(bytes.data(), signature, strlen(signature)) != 0) {
    error = std::string("not ") + name + ": it does not begin with \"" + signature + "\"";
    return false;
  }
  if (size < kInfoBlockBytes) {
    error = std::string(name) + " begins with a disk information block of 256 bytes; this file " +
            "ends after " + std::to_string(size);
    return false;
  }
  const size_t cylinders = bytes[0x30];
  const size_t sides = bytes[0x31];
  if (sides < 1 || sides > 2) {
    error =
        std::string(name) + " with " + std::to_string(sides) + " sides: a floppy disk has 1 or 2";
    return false;
  }
  if (cylinders < 1 || cylinders * sides > kMostTrackBlocks) {
    error = std::string(name) + " with " + std::to_string(cylinders) +
            " tracks: its track table holds 1 to " + std::to_string(kMostTrackBlocks / sides) +
            " tracks of " + std::to_string(sides) + (sides == 1 ? " side" : " sides");
    return false;
  }
  const size_t standardBlockBytes = static_cast<size_t>(bytes[0x32] | (bytes[0x33] << 8));
  if (kind == DskKind::Standard && standardBlockBytes < kInfoBlockBytes) {
    error = std::string(name) + " gives its track blocks " + std::to_string(standardBlockBytes) +
            " bytes, too few for a track information block of 256";
    return false;
  }

  Disk loaded;
  loaded.cylinders = static_cast<int>(cylinders);
  loaded.sides = static_cast<int>(sides);
  loaded.description = std::string(kind == DskKind::Extended ? "Extended DSK image" : "DSK image") +
                       ", " + std::to_string(cylinders) + " cylinders, " + std::to_string(sides) +
                       (sides == 1 ? " side" : " sides");
  loaded.tracks.resize(cylinders * sides);
  size_t blockAt = kInfoBlockBytes;
  for (size_t cylinder = 0; cylinder < cylinders; ++cylinder) {
    for (size_t side = 0; side < sides; ++side) {
      const size_t index = cylinder * sides + side;
      const size_t blockBytes = kind == DskKind::Extended
                                    ? size_t{bytes[kTrackSizeTable + index]} * 256
                                    : standardBlockBytes;
      if (blockBytes == 0) continue;  // unformatted: no IDs at all on this track
      if (blockBytes > size - blockAt) {
        error = "the track block of " + Where(cylinder, side) + " (" + std::to_string(blockBytes) +
                " bytes from offset " + std::to_string(blockAt) +
                ") runs past the end of the file (" + std::to_string(size) + " bytes)";
        return false;
      }
      if (!ReadTrackBlock(bytes.data() + blockAt, blockBytes, kind, cylinder, side,
                          loaded.tracks[index], error)) {
        return false;
      }
      blockAt += blockBytes;
    }
  }
  disk = std::move(loaded);
  return true;
}

}  // namespace

bool LoadExtendedDsk(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error) {
  return LoadDsk(bytes, DskKind::Extended, disk, error);
}

bool LoadStandardDsk(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error) {
  return LoadDsk(bytes, DskKind::Standard, disk, error);
}

}  // namespace emulated
