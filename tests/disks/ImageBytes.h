// Image bytes made to order for the loader tests: raw sector images whose every
// sector says where it belongs, and DSK images built from a list of tracks.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace disks_test {

// The bytes of one sector of a raw image: its cylinder, side and slot, then a
// pattern that differs from slot to slot, so a sector in the wrong place shows.
inline std::vector<uint8_t> TaggedSector(int cylinder, int side, int slot, int bytes) {
  std::vector<uint8_t> data(static_cast<size_t>(bytes));
  for (int i = 0; i < bytes; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + slot);
  data[0] = static_cast<uint8_t>(cylinder);
  data[1] = static_cast<uint8_t>(side);
  data[2] = static_cast<uint8_t>(slot);
  return data;
}

inline std::vector<uint8_t> RawImage(int cylinders, int sectorsPerSide, int sectorBytes) {
  std::vector<uint8_t> image;
  for (int c = 0; c < cylinders; ++c) {
    for (int side = 0; side < 2; ++side) {
      for (int slot = 1; slot <= sectorsPerSide; ++slot) {
        const std::vector<uint8_t> sector = TaggedSector(c, side, slot, sectorBytes);
        image.insert(image.end(), sector.begin(), sector.end());
      }
    }
  }
  return image;
}

inline std::vector<uint8_t> TrdImage(int cylinders) { return RawImage(cylinders, 16, 256); }
inline std::vector<uint8_t> IsdImage(int cylinders) { return RawImage(cylinders, 5, 1024); }

struct SectorRecord {
  uint8_t c, h, r, n;
  uint8_t st1 = 0, st2 = 0;
  std::vector<uint8_t> data;  // as stored; its length is the stored length
};

struct TrackRecord {
  std::vector<SectorRecord> sectors;
  bool unformatted = false;
  uint8_t rate = 0, mode = 2;
};

// An Extended DSK with the tracks in image order (track 0 side 0, track 0 side 1, ...).
inline std::vector<uint8_t> ExtendedDsk(int tracks, int sides,
                                        const std::vector<TrackRecord>& records) {
  std::vector<uint8_t> image(256, 0);
  memcpy(image.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
  image[0x30] = static_cast<uint8_t>(tracks);
  image[0x31] = static_cast<uint8_t>(sides);
  for (size_t t = 0; t < records.size(); ++t) {
    const TrackRecord& track = records[t];
    if (track.unformatted) continue;
    std::vector<uint8_t> block(256, 0);
    memcpy(block.data(), "Track-Info\r\n", 12);
    block[0x10] = static_cast<uint8_t>(t / static_cast<size_t>(sides));
    block[0x11] = static_cast<uint8_t>(t % static_cast<size_t>(sides));
    block[0x12] = track.rate;
    block[0x13] = track.mode;
    block[0x14] = 2;
    block[0x15] = static_cast<uint8_t>(track.sectors.size());
    block[0x16] = 0x4E;
    block[0x17] = 0xE5;
    for (size_t i = 0; i < track.sectors.size() && i < 29; ++i) {
      const SectorRecord& s = track.sectors[i];
      uint8_t* info = &block[0x18 + 8 * i];
      info[0] = s.c, info[1] = s.h, info[2] = s.r, info[3] = s.n;
      info[4] = s.st1, info[5] = s.st2;
      info[6] = static_cast<uint8_t>(s.data.size() & 0xFF);
      info[7] = static_cast<uint8_t>(s.data.size() >> 8);
    }
    for (const SectorRecord& s : track.sectors)
      block.insert(block.end(), s.data.begin(), s.data.end());
    block.resize((block.size() + 255) / 256 * 256, 0);
    image[0x34 + t] = static_cast<uint8_t>(block.size() / 256);
    image.insert(image.end(), block.begin(), block.end());
  }
  return image;
}

inline std::vector<uint8_t> Filled(size_t bytes, uint8_t value) {
  return std::vector<uint8_t>(bytes, value);
}

}  // namespace disks_test
