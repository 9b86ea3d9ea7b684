// Loading the raw sector images: every slot of the file lands in the sector
// whose ID the disk's own DOS gives it, in the order that DOS lays them out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "disks/ImageBytes.h"
#include "platform/emulated/DiskImage.h"

namespace disks_test {
namespace {

using namespace emulated;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Gives the R numbers in the order the track stores its sectors, which the tests take as their
// order around the disk.
std::vector<int> PhysicalOrder(const DiskTrack& track) {
  std::vector<int> order;
  for (const DiskSector& s : track.sectors) order.push_back(s.r);
  return order;
}

// Which slot of the side a sector number is kept in.
int SlotOf(const std::vector<int>& slotIds, int r) {
  // Slots count from 1, as RawImage numbers them: with the iS-DOS list {1, 2, 3, 4, 9}, sector 9
  // sits at index 4 and so in slot 5.
  for (size_t i = 0; i < slotIds.size(); ++i) {
    if (slotIds[i] == r) return static_cast<int>(i) + 1;
  }
  // No sector of RawImage is tagged with slot 0, so a number absent from the list makes the later
  // comparison of bytes fail.
  return 0;
}

struct RawFormatCase {
  const char* name;
  bool (*load)(const std::vector<uint8_t>&, Disk&, std::string&);
  int sectorsPerSide, sectorBytes, sizeCode;
  // slotIds runs along the file and physicalOrder along the track. They differ for TR-DOS, whose
  // file keeps sectors 1 to 16 in rising order while the track interleaves them.
  std::vector<int> slotIds, physicalOrder;
  // When true, the H of each ID is expected to be 0 on both sides; otherwise it must equal the
  // side.
  bool sideOneHeadZero;
};

class RawImageTest : public ::testing::TestWithParam<RawFormatCase> {};

TEST_P(RawImageTest, EverySlotLandsInItsSectorWithTheIdsTheDosWrites) {
  const RawFormatCase& format = GetParam();
  const int cylinders = 80;
  Disk disk;
  std::string error;
  ASSERT_TRUE(
      format.load(RawImage(cylinders, format.sectorsPerSide, format.sectorBytes), disk, error))
      << error;
  EXPECT_EQ(disk.cylinders, cylinders);
  EXPECT_EQ(disk.sides, 2);
  EXPECT_THAT(disk.description, HasSubstr("80 cylinders"));
  for (int c = 0; c < cylinders; ++c) {
    for (int side = 0; side < 2; ++side) {
      const DiskTrack* track = disk.Track(c, side);
      ASSERT_NE(track, nullptr);
      EXPECT_EQ(track->dataRateKbps, 250u);
      EXPECT_FALSE(track->fmRecording);
      // Settles which sectors the track has before any bytes are compared; otherwise a missing
      // sector would slip through the loop below, which visits just those present.
      ASSERT_THAT(PhysicalOrder(*track), ElementsAreArray(format.physicalOrder))
          << "cylinder " << c << " side " << side;
      for (const DiskSector& s : track->sectors) {
        // The plus turns the uint8_t into an int, so the trace shows a number and not a character.
        SCOPED_TRACE(testing::Message() << "cylinder " << c << " side " << side << " R " << +s.r);
        EXPECT_EQ(s.c, c);
        EXPECT_EQ(s.h, format.sideOneHeadZero ? 0 : side);
        EXPECT_EQ(s.n, format.sizeCode);
        EXPECT_EQ(s.st1, 0);
        EXPECT_EQ(s.st2, 0);
        ASSERT_EQ(s.copies.size(), 1u);
        // For iS-DOS sector 9 on cylinder 3 side 1 the slot is 5, so the bytes must begin 3, 1, 5
        // and go on with 3 * 7 + 5 = 26.
        ASSERT_EQ(s.copies[0],
                  TaggedSector(c, side, SlotOf(format.slotIds, s.r), format.sectorBytes));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RawImageTest,
    ::testing::Values(RawFormatCase{"TrDos",
                                    LoadTrd,
                                    16,
                                    256,
                                    1,
                                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                                    {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16},
                                    true},
                      RawFormatCase{
                          "IsDos", LoadIsd, 5, 1024, 3, {1, 2, 3, 4, 9}, {1, 2, 3, 4, 9}, false}),
    [](const ::testing::TestParamInfo<RawFormatCase>& param) { return param.param.name; });

// A cylinder has two sides: 2 * 16 * 256 = 8192 bytes for TR-DOS and 2 * 5 * 1024 = 10240 for
// iS-DOS. Both loaders must take 87 cylinders and refuse 88.
TEST(RawImageSizeTest, CylinderCountFollowsTheSizeUpTo87) {
  const struct {
    size_t bytes;
    bool (*load)(const std::vector<uint8_t>&, Disk&, std::string&);
    int cylinders;  // 0: refused
    const char* why;
  } cases[] = {
      {8192, LoadTrd, 1, ""},
      {655360, LoadTrd, 80, ""},
      {87 * 8192, LoadTrd, 87, ""},
      {88 * 8192, LoadTrd, 0, "at most 87 cylinders"},
      {655360 + 4096, LoadTrd, 0, "80 cylinders and 4096 bytes over"},
      {0, LoadTrd, 0, "empty"},
      {10240, LoadIsd, 1, ""},
      {819200, LoadIsd, 80, ""},
      {87 * 10240, LoadIsd, 87, ""},
      {88 * 10240, LoadIsd, 0, "at most 87 cylinders"},
      {8192, LoadIsd, 0, "whole cylinders of 10240 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes");
    Disk disk;
    std::string error;
    // The filler is the same throughout, so the size alone decides between loading and refusal
    // here.
    const bool loaded = c.load(Filled(c.bytes, 0xE5), disk, error);
    EXPECT_EQ(loaded, c.cylinders != 0);
    if (loaded) {
      EXPECT_EQ(disk.cylinders, c.cylinders);
      EXPECT_EQ(disk.tracks.size(), static_cast<size_t>(2 * c.cylinders));
    } else {
      EXPECT_THAT(error, HasSubstr(c.why));
    }
  }
}

}  // namespace
}  // namespace disks_test
