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
// From a file; the message names the file.
bool LoadDiskImageFile(const std::string& path, Disk& disk, std::string& error);

// The formats one by one, for tests and tools.
bool LoadTrd(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error);
bool LoadIsd(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error);
bool LoadExtendedDsk(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error);

}  // namespace emulated
