// The catalogue of a TR-DOS disk, as the disk itself keeps it on its first
// track (cylinder 0, side 0): 16-byte entries in sectors 1 to 8, and the disk
// information in sector 9. Track numbers in it are logical tracks (cylinder
// times two plus side), sector numbers 0 to 15 within a track.
#pragma once

#include <stdint.h>

#include "base/ShortText.h"
#include "profiles/DiskProfile.h"

namespace trdos {

constexpr uint8_t CatalogueSectors = 8;  // sectors 1..8: 128 entries
constexpr uint8_t MostEntries = 128;
constexpr uint8_t InfoSector = 8;  // sector 9, from 0
// The first nine sectors of the image: the catalogue and the disk information.
constexpr uint16_t SystemBytes = 9 * TrDosSectorBytes;

struct File {
  uint8_t name[8];
  uint8_t type;  // B BASIC, C code, D data, # stream
  uint16_t start;
  uint16_t length;
  uint8_t sectors;
  uint8_t firstSector;  // 0..15 within its track
  uint8_t firstTrack;   // logical
  // The file's first sector counted from the start of the image.
  uint16_t FirstIndex() const {
    return static_cast<uint16_t>(firstTrack * TrDosSectors + firstSector);
  }
};

enum EntryKind : uint8_t { EndOfList, Deleted, Listed };

// Entry `index` (0..127) of the catalogue in `system` (SystemBytes bytes).
EntryKind EntryAt(const uint8_t* system, uint8_t index, File& file);
// Whether the file lies within an image of `imageSectors` sectors, after the
// system track: an entry that points elsewhere is not to be trusted.
bool FitsImage(const File& file, uint16_t imageSectors);

// The disk information of sector 9.
struct DiskInfo {
  uint8_t firstFreeSector;
  uint8_t firstFreeTrack;
  uint8_t diskType;  // 0x16 80 cylinders two sides, 0x17 40 two, 0x18 80 one, 0x19 40 one
  uint8_t files;
  uint16_t freeSectors;
  bool trDos;  // 0x10 at offset 0xE7
};
DiskInfo InfoOf(const uint8_t* system);

// "level1  .C": the name and type as a person reads them, with every control
// code a dot so that no catalogue can drive a terminal or break a line, and
// the bytes from 0x80 up as the PC's glyphs.
void AppendName(ShortText& text, const File& file);

// Reads the first nine sectors of an image file into `system`; false when the
// file cannot be opened or is shorter than that.
bool ReadSystemSectors(const ShortText& imageName, uint8_t* system);

}  // namespace trdos
