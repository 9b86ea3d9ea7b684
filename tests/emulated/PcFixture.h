// A PC with the emulated floppy subsystem, programmed through its ports as a
// BIOS or a driver would, and disks built by hand.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <initializer_list>
#include <vector>

#include "platform/emulated/Disk.h"
#include "platform/emulated/EmulatedPc.h"
#include "platform/emulated/PhysicalMemory.h"

namespace emulated::testing {

// The byte a sector of a generated disk holds at a position, so that every
// sector of every track differs.
inline uint8_t PatternByte(int cylinder, int side, int sector, int position) {
  return static_cast<uint8_t>(cylinder * 7 + side * 101 + sector * 31 + position * 3 + 1);
}

// A disk recorded at `rateKbps`, the sectors of each track in the given order,
// head number `sideOneHead` in the IDs of side 1.
inline Disk MakeDisk(int cylinders, std::vector<int> order, uint8_t sizeCode,
                     unsigned rateKbps = 250, int sideOneHead = 1) {
  Disk disk;
  disk.cylinders = cylinders;
  disk.sides = 2;
  for (int c = 0; c < cylinders; ++c)
    for (int s = 0; s < 2; ++s) {
      DiskTrack track;
      track.dataRateKbps = rateKbps;
      for (int r : order) {
        DiskSector sector;
        sector.c = static_cast<uint8_t>(c);
        sector.h = static_cast<uint8_t>(s == 0 ? 0 : sideOneHead);
        sector.r = static_cast<uint8_t>(r);
        sector.n = sizeCode;
        std::vector<uint8_t> data(128u << sizeCode);
        for (size_t i = 0; i < data.size(); ++i)
          data[i] = PatternByte(c, s, r, static_cast<int>(i));
        sector.copies.push_back(data);
        track.sectors.push_back(sector);
      }
      disk.tracks.push_back(track);
    }
  return disk;
}

inline Disk TrDosLikeDisk() {
  return MakeDisk(80, {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16}, 1);
}

class PcTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kDor = 0x3F2, kMsr = 0x3F4, kData = 0x3F5, kCcr = 0x3F7;

  // Sends command bytes the way the data sheet asks: each when RQM is set and
  // DIO clear.
  void Send(std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) {
      int polls = 0;
      while ((pc.PortIn(kMsr) & 0xC0) != 0x80) ASSERT_LT(++polls, 1000) << "controller busy";
      pc.PortOut(kData, byte);
    }
  }
  // Takes result bytes while the controller offers them.
  std::vector<uint8_t> Results() {
    std::vector<uint8_t> bytes;
    while ((pc.PortIn(kMsr) & 0xD0) == 0xD0 && bytes.size() < 16) bytes.push_back(pc.PortIn(kData));
    return bytes;
  }
  bool FlagSet() { return pc.ReadBiosSeekStatus() & 0x80; }
  void ClearFlag() { pc.WriteBiosSeekStatus(pc.ReadBiosSeekStatus() & 0x7F); }
  // Milliseconds until the BIOS flag comes (and is cleared), or -1 after `limit`.
  int WaitForFlag(int limit = 2000) {
    for (int ms = 0; ms <= limit; ++ms) {
      if (FlagSet()) {
        ClearFlag();
        return ms;
      }
      pc.Delay(1);
    }
    return -1;
  }
  // Reset, drive A's motor on and up to speed, the reset statuses sensed.
  void PowerUp(uint8_t rateIndex = 2) {
    pc.PortOut(kDor, 0x00);
    pc.PortOut(kDor, 0x04);
    pc.PortOut(kDor, 0x1C);
    pc.PortOut(kCcr, rateIndex);
    pc.Delay(600);
    for (int i = 0; i < 4; ++i) {
      Send({0x08});
      Results();
    }
    ClearFlag();
  }
  void SeekTo(uint8_t cylinder) {
    Send({0x0F, 0x00, cylinder});
    ASSERT_GE(WaitForFlag(4000), 0);
    Send({0x08});
    Results();
  }
  // Channel 2 for a transfer from the controller into memory.
  void ProgramDma(uint8_t page, uint16_t offset, uint16_t countMinusOne, bool unmask = true) {
    pc.PortOut(0x0A, 0x06);
    pc.PortOut(0x0C, 0x00);
    pc.PortOut(0x0B, 0x46);
    pc.PortOut(0x04, offset & 0xFF);
    pc.PortOut(0x04, offset >> 8);
    pc.PortOut(0x81, page);
    pc.PortOut(0x05, countMinusOne & 0xFF);
    pc.PortOut(0x05, countMinusOne >> 8);
    if (unmask) pc.PortOut(0x0A, 0x02);
  }
  // READ DATA, head `head`, and its seven result bytes once the interrupt came.
  std::vector<uint8_t> ReadData(uint8_t head, uint8_t c, uint8_t h, uint8_t r, uint8_t n,
                                uint8_t eot, uint8_t command = 0x46) {
    Send({command, static_cast<uint8_t>(head << 2), c, h, r, n, eot, 0x0E, 0xFF});
    WaitForFlag(3000);
    return Results();
  }

  EmulatedPc pc;
};

}  // namespace emulated::testing
