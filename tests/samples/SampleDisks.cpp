#include "SampleDisks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace samples {
namespace {

constexpr int TrDosSectorBytes = 256;
constexpr int TrDosSectors = 16;
constexpr int IsDosSectorBytes = 1024;
constexpr int IsDosSlots[] = {1, 2, 3, 4, 9};

struct TrDosFile {
  const char* name;  // eight characters, space-padded
  char type;         // 'B' BASIC, 'C' code, 'D' data
  uint16_t start;
  std::string body;
};

std::string BasicLoader() {
  // A short BASIC line as TR-DOS keeps it: line number (big-endian), length,
  // tokens, ENTER. RANDOMIZE USR 15619: REM : RUN "game"
  std::string line;
  line += static_cast<char>(0xF9);  // RANDOMIZE
  line += static_cast<char>(0xC0);  // USR
  line += "15619";
  // The number again in the five-byte form the ROM keeps beside its digits.
  line += std::string("\x0E\x00\x00\x03\x3D\x00", 6);
  line += ":";
  line += static_cast<char>(0xEA);  // REM
  line += ":";
  line += static_cast<char>(0xF7);  // RUN
  line += "\"game\"";
  line += '\r';
  std::string program;
  program += '\0';
  program += '\n';
  program += static_cast<char>(line.size() & 0xFF);
  program += static_cast<char>(line.size() >> 8);
  return program + line;
}

std::string Text(const char* seed, size_t length) {
  std::string text;
  while (text.size() < length) text += seed;
  text.resize(length);
  return text;
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

uint8_t PatternByte(int cylinder, int side, int sector, int offset) {
  return static_cast<uint8_t>(cylinder * 7 + side * 101 + sector * 31 + offset * 3 + (offset >> 8));
}

size_t TrDosOffset(int cylinder, int side, int sector) {
  return static_cast<size_t>(((cylinder * 2 + side) * TrDosSectors + sector - 1) *
                             TrDosSectorBytes);
}

std::vector<uint8_t> QemuHighDensityImage(const std::vector<uint8_t>& trd) {
  constexpr int Cylinders = 80, QemuSlots = 18, SlotBytes = 512;
  std::vector<uint8_t> image(static_cast<size_t>(Cylinders * 2 * QemuSlots * SlotBytes));
  for (int c = 0; c < Cylinders; ++c) {
    for (int h = 0; h < 2; ++h) {
      for (int r = 1; r <= TrDosSectors; ++r) {
        const size_t from = TrDosOffset(c, h, r);
        const size_t to = static_cast<size_t>(((c * 2 + h) * QemuSlots + r - 1) * SlotBytes);
        if (from + TrDosSectorBytes > trd.size()) return image;
        std::copy(trd.begin() + static_cast<long>(from),
                  trd.begin() + static_cast<long>(from + TrDosSectorBytes),
                  image.begin() + static_cast<long>(to));
      }
    }
  }
  return image;
}

size_t IsDosOffset(int cylinder, int side, int sector) {
  int slot = 0;
  while (slot < 5 && IsDosSlots[slot] != sector) ++slot;
  return static_cast<size_t>(((cylinder * 2 + side) * 5 + slot) * IsDosSectorBytes);
}

std::vector<uint8_t> MakeTrDosDisk(const std::string& label, int cylinders) {
  std::vector<uint8_t> disk(static_cast<size_t>(cylinders) * 2 * TrDosSectors * TrDosSectorBytes);
  for (int c = 0; c < cylinders; ++c) {
    for (int s = 0; s < 2; ++s) {
      for (int r = 1; r <= TrDosSectors; ++r) {
        for (int i = 0; i < TrDosSectorBytes; ++i) {
          disk[TrDosOffset(c, s, r) + i] = PatternByte(c, s, r, i);
        }
      }
    }
  }

  // The first logical track (cylinder 0, side 0) holds the catalogue in sectors
  // 1..8 and the system sector 9; files start on logical track 1.
  std::memset(&disk[0], 0, TrDosSectors * TrDosSectorBytes);
  // The files fill the disk up to cylinder 12, so that the sectors the worn
  // fault script hits (cylinder 7 side 1 sector 12, cylinder 12 side 0 sector
  // 3) belong to "level1" and "level2".
  const TrDosFile files[] = {
      {"boot    ", 'B', 0, BasicLoader()},
      {"screen  ", 'C', 16384, Text("A picture of the title screen. ", 6912)},
      {"game    ", 'C', 24576, Text("ZX Spectrum machine code, or so it pretends. ", 40960)},
      {"level1  ", 'C', 32768, Text("The first level's map and its monsters. ", 16384)},
      {"scores  ", 'D', 0, Text("HIGH SCORES 01000 00900 00800 ", 700)},
      {"level2  ", 'C', 32768, Text("The second level, harder than the first. ", 30000)},
      {"readme  ", 'C', 40000,
       Text("This disk was made by the project's sample generator. ", 1500)},
  };
  int track = 1;  // logical track: cylinder * 2 + side
  int sector = 0;
  int entry = 0;
  for (const TrDosFile& file : files) {
    const int sectors = static_cast<int>((file.body.size() + 255) / 256);
    // A small disk holds the files that fit.
    if (track * TrDosSectors + sector + sectors > cylinders * 2 * TrDosSectors) break;
    const size_t at = static_cast<size_t>(entry) * 16;
    std::memcpy(&disk[at], file.name, 8);
    disk[at + 8] = static_cast<uint8_t>(file.type);
    Put16(disk, at + 9, file.type == 'B' ? static_cast<uint16_t>(file.body.size()) : file.start);
    Put16(disk, at + 11, static_cast<uint16_t>(file.body.size()));
    disk[at + 13] = static_cast<uint8_t>(sectors);
    disk[at + 14] = static_cast<uint8_t>(sector);
    disk[at + 15] = static_cast<uint8_t>(track);
    const size_t start = static_cast<size_t>(track * TrDosSectors + sector) * TrDosSectorBytes;
    std::memset(&disk[start], 0, static_cast<size_t>(sectors) * 256);
    std::memcpy(&disk[start], file.body.data(), file.body.size());
    sector += sectors;
    track += sector / TrDosSectors;
    sector %= TrDosSectors;
    ++entry;
  }

  const size_t system = 8 * TrDosSectorBytes;
  const int totalSectors = cylinders * 2 * TrDosSectors;
  const int freeSectors = totalSectors - (track * TrDosSectors + sector);
  disk[system + 0xE1] = static_cast<uint8_t>(sector);  // first free sector
  disk[system + 0xE2] = static_cast<uint8_t>(track);   // first free logical track
  disk[system + 0xE3] = 0x16;                          // 80 cylinders, two sides
  disk[system + 0xE4] = static_cast<uint8_t>(entry);   // files
  Put16(disk, system + 0xE5, static_cast<uint16_t>(freeSectors));
  disk[system + 0xE7] = 0x10;  // the TR-DOS identification byte
  std::memset(&disk[system + 0xEA], ' ', 9);
  std::string padded = label;
  padded.resize(8, ' ');
  std::memcpy(&disk[system + 0xF5], padded.data(), 8);
  return disk;
}

std::vector<uint8_t> MakeIsDosDisk(const std::string& label, int cylinders) {
  std::vector<uint8_t> disk(static_cast<size_t>(cylinders) * 2 * 5 * IsDosSectorBytes);
  for (int c = 0; c < cylinders; ++c) {
    for (int s = 0; s < 2; ++s) {
      for (int r : IsDosSlots) {
        for (int i = 0; i < IsDosSectorBytes; ++i) {
          disk[IsDosOffset(c, s, r) + i] = PatternByte(c, s, r, i);
        }
      }
    }
  }
  // Sector 1 of the first track: the disk's own description, its label at bytes 2..9.
  std::memset(&disk[0], 0, IsDosSectorBytes);
  std::string padded = label;
  padded.resize(8, ' ');
  std::memcpy(&disk[2], padded.data(), 8);
  Put16(disk, 0x10, static_cast<uint16_t>(cylinders * 2 * 5));  // sectors on the disk
  return disk;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace samples
