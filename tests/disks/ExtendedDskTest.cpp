// Loading DSK images: the IDs, statuses and data of each sector as the image
// records them, the track's data rate and recording, weak copies, short data,
// unformatted tracks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "disks/ImageBytes.h"
#include "platform/emulated/DiskImage.h"

namespace disks_test {
namespace {

using namespace emulated;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<uint8_t> Bytes(size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

std::vector<uint8_t> Concatenated(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Two cylinders of two sides: a copy-protected first track, a high-density and
// an FM track, and an unformatted one at the end.
std::vector<uint8_t> SampleDsk() {
  TrackRecord first;
  first.sectors = {
      {0, 0, 0xC1, 2, 0, 0, Bytes(512, 0x10)},
      {0, 0, 0xC2, 2, ST1_DE, ST2_DD,
       Concatenated({Bytes(512, 0x20), Bytes(512, 0x30), Bytes(512, 0x40)})},
      {0x28, 5, 0xC3, 2, ST1_DE, 0, {}},
      {0, 0, 0xC4, 2, 0, ST2_CM, Bytes(100, 0x50)},
      {0, 0, 0xC5, 2, ST1_MA, ST2_MD, {}},
  };
  TrackRecord highDensity;
  highDensity.rate = 2;
  highDensity.sectors = {{0, 1, 1, 3, 0, 0, Bytes(1024, 0)}};
  TrackRecord fm;
  fm.rate = 1;
  fm.mode = 1;
  fm.sectors = {{1, 0, 1, 0, 0, 0, Bytes(128, 0)}};
  TrackRecord unformatted;
  unformatted.unformatted = true;
  return ExtendedDsk(2, 2, {first, highDensity, fm, unformatted});
}

TEST(ExtendedDskTest, EachSectorKeepsItsIdStatusesAndDataInTheOrderOfTheImage) {
  Disk disk;
  std::string error;
  ASSERT_TRUE(LoadExtendedDsk(SampleDsk(), disk, error)) << error;
  EXPECT_EQ(disk.cylinders, 2);
  EXPECT_EQ(disk.sides, 2);
  EXPECT_THAT(disk.description, HasSubstr("Extended DSK"));
  const std::vector<DiskSector>& s = disk.Track(0, 0)->sectors;
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].r, 0xC1);
  EXPECT_THAT(s[0].copies, ElementsAre(Bytes(512, 0x10)));
  // A stored length of three sectors' worth is three reads of a weak sector.
  EXPECT_EQ(s[1].st1, ST1_DE);
  EXPECT_EQ(s[1].st2, ST2_DD);
  EXPECT_THAT(s[1].copies, ElementsAre(Bytes(512, 0x20), Bytes(512, 0x30), Bytes(512, 0x40)));
  // The ID is what was recorded, not where the track lies.
  EXPECT_EQ(s[2].c, 0x28);
  EXPECT_EQ(s[2].h, 5);
  EXPECT_THAT(s[2].copies, IsEmpty());
  // Less than the declared size stays as stored, and fails its CRC: no
  // controller could have read the missing bytes as good data.
  EXPECT_EQ(s[3].st1, ST1_DE);
  EXPECT_EQ(s[3].st2, ST2_CM | ST2_DD);
  EXPECT_THAT(s[3].copies, ElementsAre(Bytes(100, 0x50)));
  EXPECT_EQ(s[4].st1, ST1_MA);
  EXPECT_EQ(s[4].st2, ST2_MD);
}

TEST(ExtendedDskTest, TracksKeepTheirRateAndRecordingAndAnUnformattedTrackHasNoIds) {
  Disk disk;
  std::string error;
  ASSERT_TRUE(LoadExtendedDsk(SampleDsk(), disk, error)) << error;
  EXPECT_EQ(disk.Track(0, 0)->dataRateKbps, 250u);  // rate code 0: not recorded
  EXPECT_EQ(disk.Track(0, 1)->dataRateKbps, 500u);
  EXPECT_EQ(disk.Track(1, 0)->dataRateKbps, 250u);
  EXPECT_FALSE(disk.Track(0, 0)->fmRecording);
  EXPECT_TRUE(disk.Track(1, 0)->fmRecording);
  EXPECT_THAT(disk.Track(1, 1)->sectors, IsEmpty());
  EXPECT_EQ(disk.Track(1, 0)->sectors[0].c, 1);
}

TEST(ExtendedDskTest, ASingleSidedImageHasNoSecondSide) {
  TrackRecord track;
  track.sectors = {{0, 0, 1, 1, 0, 0, Bytes(256, 0)}};
  Disk disk;
  std::string error;
  ASSERT_TRUE(LoadExtendedDsk(ExtendedDsk(1, 1, {track}), disk, error)) << error;
  EXPECT_EQ(disk.sides, 1);
  EXPECT_NE(disk.Track(0, 0), nullptr);
  EXPECT_EQ(disk.Track(0, 1), nullptr);
}

// The older format: one track block size for all, each sector given the room of
// the track's size code.
TEST(StandardDskTest, SectorsFollowEachOtherInRoomsOfTheTracksSize) {
  std::vector<uint8_t> image(256, 0);
  memcpy(image.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
  image[0x30] = 1;
  image[0x31] = 1;
  image[0x32] = 0x00;  // 256 + 2 * 512
  image[0x33] = 0x05;
  std::vector<uint8_t> block(256, 0);
  memcpy(block.data(), "Track-Info\r\n", 12);
  block[0x14] = 2;
  block[0x15] = 2;
  const uint8_t ids[2][4] = {{0, 0, 0x41, 2}, {0, 0, 0x42, 2}};
  for (int i = 0; i < 2; ++i) memcpy(&block[0x18 + 8 * i], ids[i], 4);
  block[0x18 + 8 + 5] = ST2_DD;
  image.insert(image.end(), block.begin(), block.end());
  const std::vector<uint8_t> first = Bytes(512, 1), second = Bytes(512, 3);
  image.insert(image.end(), first.begin(), first.end());
  image.insert(image.end(), second.begin(), second.end());

  Disk disk;
  std::string error;
  ASSERT_TRUE(LoadDiskImage(image, disk, error)) << error;
  const std::vector<DiskSector>& s = disk.Track(0, 0)->sectors;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].r, 0x41);
  EXPECT_THAT(s[0].copies, ElementsAre(first));
  EXPECT_EQ(s[1].r, 0x42);
  EXPECT_EQ(s[1].st2, ST2_DD);
  EXPECT_THAT(s[1].copies, ElementsAre(second));

  image.resize(image.size() - 1);
  EXPECT_FALSE(LoadDiskImage(image, disk, error));
  EXPECT_THAT(error, HasSubstr("runs past the end of the file"));
}

}  // namespace
}  // namespace disks_test
