// Disks made by the project itself, for the demo, the tests and the benchmark:
// a TR-DOS disk with a real catalogue and system sector, and an iS-DOS disk with
// its label in sector 1. Every byte outside the file system depends on where it
// lies (cylinder, side, sector, offset), so a sector in the wrong place shows.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace samples {

// The byte that a sample disk holds at an offset of a sector outside its files.
uint8_t PatternByte(int cylinder, int side, int sector, int offset);

// A ".trd" image: 16 sectors of 256 bytes a side, side 0 then side 1.
std::vector<uint8_t> MakeTrDosDisk(const std::string& label, int cylinders = 80);
// An ".isd" image: sectors 1, 2, 3, 4, 9 of 1024 bytes a side.
std::vector<uint8_t> MakeIsDosDisk(const std::string& label, int cylinders = 80);

// Where sector R of cylinder C, side S lies in such an image.
size_t TrDosOffset(int cylinder, int side, int sector);
size_t IsDosOffset(int cylinder, int side, int sector);

// An 80-cylinder ".trd" as QEMU's floppy drive can present it. QEMU's disk is
// an array of 512-byte slots in the geometry of its size, and READ DATA with
// a size code of 1 gives the first 256 bytes of slot R: as a 1.44 MB image
// (18 slots a side, read at 500 kb/s), sector (C,H,R) in the first half of
// slot R of track side C*2+H.
std::vector<uint8_t> QemuHighDensityImage(const std::vector<uint8_t>& trd);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace samples
