// The real floppy controller driver against the emulated PC: bringing the drive
// up, and whole disks read sector by sector from the image loaders' disks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PcFixture.h"
#include "driver/FloppyController.h"
#include "platform/emulated/DiskImage.h"
#include "platform/emulated/FaultScript.h"

namespace emulated::testing {
namespace {

// Image bytes that differ from sector to sector and within each.
std::vector<uint8_t> ImageBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 12345;
  for (uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

class DriverOnEmulatedPc : public PcTest {
 protected:
  void SetUp() override {
    Platform platform;
    platform.timer = &pc;
    platform.machine = &pc;
    BindPlatform(platform);
    pc.PlaceSectorBuffer(SectorBuffer, sizeof SectorBuffer);
  }
  void TearDown() override { BindPlatform(Platform{}); }

  void InsertImage(const std::vector<uint8_t>& image, bool isd, const char* faults = "") {
    Disk disk;
    std::string error;
    ASSERT_TRUE(isd ? LoadIsd(image, disk, error) : LoadTrd(image, disk, error)) << error;
    FaultScript script;
    ASSERT_TRUE(ParseFaultScript(faults, "faults.txt", script, error)) << error;
    ASSERT_TRUE(ApplyDiskFaults(script, disk, error)) << error;
    pc.InsertDisk(0, disk);
  }
  void BringUp() {
    FdcInit(0);
    ASSERT_EQ(FdcStatus, FdcOk);
    pc.PortOut(kCcr, Rate250);
  }
};

class InitFromAnyCylinder : public DriverOnEmulatedPc, public ::testing::WithParamInterface<int> {};

TEST_P(InitFromAnyCylinder, LeavesTheHeadOnCylinderZero) {
  pc.InsertDisk(0, TrDosLikeDisk());
  PowerUp();
  SeekTo(static_cast<uint8_t>(GetParam()));
  ASSERT_EQ(pc.HeadCylinder(0), GetParam());
  FdcInit(0);
  EXPECT_EQ(FdcStatus, FdcOk);
  EXPECT_EQ(pc.HeadCylinder(0), 0);
}

INSTANTIATE_TEST_SUITE_P(StartCylinders, InitFromAnyCylinder, ::testing::Values(0, 20, 45, 79, 86));

TEST_F(DriverOnEmulatedPc, ReadsEveryByteOfATrDosDisk) {
  const std::vector<uint8_t> image = ImageBytes(80 * 2 * 16 * 256);
  InsertImage(image, false);
  BringUp();
  int wrong = 0;
  for (uint8_t c = 0; c < 80; ++c) {
    FdcSeek(0, c);
    for (uint8_t side = 0; side < 2; ++side)
      for (uint8_t r = 1; r <= 16; ++r) {
        // TR-DOS writes head number 0 in the IDs of both sides.
        FdcReadSector(static_cast<uint8_t>(side * 4), c, 0, r, 1, 16);
        const size_t offset = ((c * 2u + side) * 16u + (r - 1u)) * 256u;
        if (FdcStatus != FdcOk || std::memcmp(SectorBuffer, &image[offset], 256) != 0) ++wrong;
      }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(DriverOnEmulatedPc, ReadsEveryByteOfAnIsDosDisk) {
  const std::vector<uint8_t> image = ImageBytes(80 * 2 * 5 * 1024);
  InsertImage(image, true);
  BringUp();
  const uint8_t sectors[5] = {1, 2, 3, 4, 9};
  int wrong = 0;
  for (uint8_t c = 0; c < 80; ++c) {
    FdcSeek(0, c);
    for (uint8_t side = 0; side < 2; ++side)
      for (size_t slot = 0; slot < 5; ++slot) {
        FdcReadSector(static_cast<uint8_t>(side * 4), c, side, sectors[slot], 3, 9);
        const size_t offset = ((c * 2u + side) * 5u + slot) * 1024u;
        if (FdcStatus != FdcOk || std::memcmp(SectorBuffer, &image[offset], 1024) != 0) ++wrong;
      }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(DriverOnEmulatedPc, DamagedSectorsGiveTheDriversStatusCodes) {
  const std::vector<uint8_t> image = ImageBytes(80 * 2 * 16 * 256);
  InsertImage(image, false,
              "bad 1 0 3 crc\n"
              "bad 1 0 4 idcrc\n"
              "bad 1 0 5 nodam\n"
              "missing 1 0 6\n");
  BringUp();
  FdcSeek(0, 1);
  struct {
    uint8_t sector;
    uint8_t status;
    uint16_t transferred;
  } cases[] = {{2, FdcOk, 256},
               {3, FdcBadSector, 256},
               {4, FdcBadSector, 0},
               {5, FdcBadSector, 0},
               {6, FdcSectorNotFound, 0}};
  for (const auto& expected : cases) {
    FdcReadSector(0, 1, 0, expected.sector, 1, 16);
    EXPECT_EQ(FdcStatus, expected.status) << int(expected.sector);
    EXPECT_EQ(SectorBytesTransferred, expected.transferred) << int(expected.sector);
  }
  // The data of a sector with a bad data CRC arrives all the same.
  FdcReadSector(0, 1, 0, 3, 1, 16);
  EXPECT_EQ(std::memcmp(SectorBuffer, &image[((1 * 2) * 16 + 2) * 256], 256), 0);
}

// A PC's controller never hears that a drive is empty: the read waits for an
// index pulse that never comes, and the driver's wait for the interrupt runs out.
TEST_F(DriverOnEmulatedPc, ReadWithoutADiskTimesOut) {
  BringUp();
  const uint64_t start = pc.Microseconds();
  FdcReadSector(0, 0, 0, 1, 1, 16);
  EXPECT_EQ(FdcStatus, FdcTimeOut);
  EXPECT_LT(pc.Microseconds() - start, 2100000u);
}

}  // namespace
}  // namespace emulated::testing

namespace emulated::testing {
namespace {

// The controller keeps every seek's status, with the drive busy and its
// interrupt line up, until SENSE INTERRUPT STATUS takes it. A driver that
// leaves one unsensed reads nothing afterwards: here the steps of a seek sent
// through the driver's own handshake, without the sense.
TEST_F(DriverOnEmulatedPc, ADriverThatLeavesASeekUnsensedReadsNothing) {
  const std::vector<uint8_t> image = ImageBytes(80 * 2 * 16 * 256);
  InsertImage(image, false);
  BringUp();
  FdcSeek(0, 3);
  FdcReadSector(0, 3, 0, 1, 1, 16);
  ASSERT_EQ(FdcStatus, FdcOk);

  fdc_detail::FdcWriteByte(0x0F);
  fdc_detail::FdcWriteByte(0);
  fdc_detail::FdcWriteByte(4);
  fdc_detail::FdcWaitInterrupt();
  ASSERT_EQ(FdcStatus, FdcOk);
  FdcReadSector(0, 4, 0, 1, 1, 16);
  EXPECT_EQ(FdcStatus, FdcTimeOut);
}

}  // namespace
}  // namespace emulated::testing
