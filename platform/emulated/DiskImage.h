// Loading a disk image file into the disk model. The format is recognised by
// content and size: ".trd" (TR-DOS, 16 x 256 per side), ".isd" (iS-DOS,
// 5 x 1024 per side, sectors 1, 2, 3, 4, 9), Extended DSK. Every image is
// untrusted input: anything malformed is refused with a message, never a crash.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/emulated/Disk.h"

namespace emulated {

// From the bytes of an image file. On failure, `error` says why.
bool LoadDiskImage(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error);
// The same, where the file's name (its extension, ".trd" or ".isd") settles a
// size that both raw formats could have and that the content does not decide.
bool LoadDiskImage(const std::vector<uint8_t>& bytes, const std::string& fileName, Disk& disk,
                   std::string& error);
// From a file; the message names the file.
bool LoadDiskImageFile(const std::string& path, Disk& disk, std::string& error);

// The formats one by one, for tests and tools.
bool LoadTrd(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error);
bool LoadIsd(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error);
bool LoadExtendedDsk(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error);
// The older, plain DSK ("MV - CPCEMU"): every track block the same size.
bool LoadStandardDsk(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error);

// A raw sector image with no header: whole cylinders, side 0 then side 1, each
// side its sectors' data in slot order. Shared by the ".trd" and ".isd" loaders.
struct RawImageFormat {
  const char* name;        // "TR-DOS image (.trd)"
  int sectorsPerSide;      // slots per side
  int sectorBytes;         // 128 << sizeCode
  uint8_t sizeCode;        // the N of the IDs
  const uint8_t* slotIds;  // the sector number (R) of each slot
  bool sideOneHeadZero;    // the IDs of side 1 carry head number 0
  bool interleaved;        // every other position around the track; else rising
};
constexpr int kMaxRawCylinders = 87;  // cylinders 0..86: as far as a drive's head steps
bool LoadRawImage(const std::vector<uint8_t>& bytes, const RawImageFormat& format, Disk& disk,
                  std::string& error);

// The whole of a file of at most `largest` bytes. On failure, `error` names the
// file and says why.
bool ReadWholeFile(const std::string& path, size_t largest, std::vector<uint8_t>& bytes,
                   std::string& error);

}  // namespace emulated
