// What one read of a found sector gives: the statuses an image records, the
// faults a script lays on top for a number of reads, and weak sectors whose
// bytes change from read to read. And the order of sectors around a track.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/emulated/Disk.h"

namespace disks_test {
namespace {

using namespace emulated;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A sector of 256 bytes with one stored copy and the given statuses. Tests that need a fault or
// more copies set them on the result.
DiskSector SectorWith(uint8_t st1, uint8_t st2) {
  DiskSector sector;
  sector.r = 9;
  sector.n = 1;
  sector.st1 = st1;
  sector.st2 = st2;
  sector.copies.push_back(std::vector<uint8_t>(256, 0xE5));
  return sector;
}

struct RecordedCase {
  const char* recorded;
  uint8_t st1, st2;
  // What a reading must report. dataDelivered stands for a data pointer that is not null, which
  // may go together with a CRC error.
  bool idCrcError, noDataMark, dataCrcError, deletedData, dataDelivered;
};

class RecordedStatusTest : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedStatusTest, GivesWhatTheImageRecordsOnEveryRead) {
  const RecordedCase& expected = GetParam();
  DiskSector sector = SectorWith(expected.st1, expected.st2);
  // Recorded statuses do not wear off as scripted faults do, so each of the three reads must give
  // the same answer.
  for (int read = 1; read <= 3; ++read) {
    const SectorReading reading = ReadSectorOnce(sector);
    EXPECT_EQ(reading.idCrcError, expected.idCrcError) << "read " << read;
    EXPECT_EQ(reading.noDataMark, expected.noDataMark) << "read " << read;
    EXPECT_EQ(reading.dataCrcError, expected.dataCrcError) << "read " << read;
    EXPECT_EQ(reading.deletedData, expected.deletedData) << "read " << read;
    EXPECT_EQ(reading.data != nullptr, expected.dataDelivered) << "read " << read;
  }
  // Reads are counted in the sector itself, whether or not they succeed, which is why it is passed
  // as a mutable object.
  EXPECT_EQ(sector.readsSoFar, 3);
}

// ST1_DE alone means the CRC failed in the ID, so no data follows; with ST2_DD it failed in the
// data field, whose bytes are still delivered. A missing mark, in either status register, yields
// no data.
INSTANTIATE_TEST_SUITE_P(
    ExtendedDskStatuses, RecordedStatusTest,
    ::testing::Values(
        RecordedCase{"nothing wrong", 0, 0, false, false, false, false, true},
        RecordedCase{"data CRC error", ST1_DE, ST2_DD, false, false, true, false, true},
        RecordedCase{"ID CRC error", ST1_DE, 0, true, false, false, false, false},
        RecordedCase{"no data mark in ST2", 0, ST2_MD, false, true, false, false, false},
        RecordedCase{"no address mark in ST1", ST1_MA, 0, false, true, false, false, false},
        RecordedCase{"both marks missing", ST1_MA, ST2_MD, false, true, false, false, false},
        RecordedCase{"deleted data", 0, ST2_CM, false, false, false, true, true},
        RecordedCase{"deleted data with CRC error", ST1_DE, ST2_DD | ST2_CM, false, false, true,
                     true, true},
        RecordedCase{"ID CRC error hides a deleted mark", ST1_DE, ST2_CM, true, false, false, false,
                     false}),
    [](const ::testing::TestParamInfo<RecordedCase>& param) {
      // GoogleTest accepts no spaces in such names, so "data CRC error" becomes "dataCRCerror".
      // The names must still differ from one another once stripped.
      std::string name;
      for (const char* c = param.param.recorded; *c != '\0'; ++c) {
        if (isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

TEST(SectorFaultTest, AFaultForTwoReadsFailsTwiceAndThenTheSectorReadsAsRecorded) {
  DiskSector sector = SectorWith(0, 0);
  sector.fault = SectorFault::DataCrc;
  sector.faultReads = 2;
  // Each call is a read that uses up part of the fault, so the order and number of these calls
  // matter.
  EXPECT_TRUE(ReadSectorOnce(sector).dataCrcError);
  EXPECT_TRUE(ReadSectorOnce(sector).dataCrcError);
  // Kept in a variable because two things are checked; calling again would be a further read.
  const SectorReading third = ReadSectorOnce(sector);
  EXPECT_FALSE(third.dataCrcError);
  ASSERT_NE(third.data, nullptr);
  EXPECT_FALSE(ReadSectorOnce(sector).dataCrcError);
  EXPECT_EQ(sector.readsSoFar, 4);
}

TEST(SectorFaultTest, AFaultWithoutACountActsOnEveryRead) {
  DiskSector sector = SectorWith(0, 0);
  // faultReads keeps its default here, which must mean no limit rather than no reads at all.
  sector.fault = SectorFault::NoDataMark;
  for (int read = 0; read < 50; ++read) {
    const SectorReading reading = ReadSectorOnce(sector);
    ASSERT_TRUE(reading.noDataMark) << "read " << read;
    ASSERT_EQ(reading.data, nullptr);
  }
}

TEST(SectorFaultTest, EachFaultGivesItsOwnFailureAndHidesTheRecordedOne) {
  // The recorded data CRC error shows again once the fault has run out.
  DiskSector idFault = SectorWith(ST1_DE, ST2_DD);
  idFault.fault = SectorFault::IdCrc;
  // The fault covers the first read alone; the second must fall back to the recorded statuses.
  idFault.faultReads = 1;
  const SectorReading first = ReadSectorOnce(idFault);
  EXPECT_TRUE(first.idCrcError);
  // The fault replaces the recorded data CRC error and is not added to it: with a bad ID the data
  // field is never reached.
  EXPECT_FALSE(first.dataCrcError);
  EXPECT_EQ(first.data, nullptr);
  const SectorReading second = ReadSectorOnce(idFault);
  EXPECT_FALSE(second.idCrcError);
  EXPECT_TRUE(second.dataCrcError);
  EXPECT_NE(second.data, nullptr);

  // Unlike an ID fault, a data CRC fault leaves the recorded deleted mark visible and still
  // delivers the bytes.
  DiskSector crcFault = SectorWith(0, ST2_CM);
  crcFault.fault = SectorFault::DataCrc;
  const SectorReading crc = ReadSectorOnce(crcFault);
  EXPECT_TRUE(crc.dataCrcError);
  EXPECT_TRUE(crc.deletedData);
  ASSERT_NE(crc.data, nullptr);
  EXPECT_EQ(crc.data->size(), 256u);
}

TEST(WeakSectorTest, SuccessiveReadsGiveTheCopiesInTurnAndThenStartAgain) {
  DiskSector sector = SectorWith(ST1_DE, ST2_DD);
  // Replaces the single copy that SectorWith stored, so the rotation has exactly these three.
  sector.copies = {std::vector<uint8_t>(256, 0xA1), std::vector<uint8_t>(256, 0xB2),
                   std::vector<uint8_t>(256, 0xC3)};
  std::vector<uint8_t> firstBytes;
  // Seven reads make two full rounds and one step more: counting from 0, read 6 takes copy 6 % 3 =
  // 0, which is 0xA1 again.
  for (int read = 0; read < 7; ++read) {
    const SectorReading reading = ReadSectorOnce(sector);
    ASSERT_NE(reading.data, nullptr);
    firstBytes.push_back((*reading.data)[0]);
  }
  EXPECT_THAT(firstBytes, ElementsAreArray({0xA1, 0xB2, 0xC3, 0xA1, 0xB2, 0xC3, 0xA1}));
}

TEST(WeakSectorTest, AReadThatFailsStillUsesUpItsCopy) {
  DiskSector sector = SectorWith(0, 0);
  sector.copies = {std::vector<uint8_t>(256, 0xA1), std::vector<uint8_t>(256, 0xB2)};
  sector.fault = SectorFault::IdCrc;
  sector.faultReads = 1;
  // The result is dropped on purpose: the read fails on its ID, yet it moves the sector on from
  // copy 0xA1 to 0xB2.
  ReadSectorOnce(sector);
  const SectorReading second = ReadSectorOnce(sector);
  ASSERT_NE(second.data, nullptr);
  EXPECT_EQ((*second.data)[0], 0xB2);
}

TEST(SectorReadTest, ASectorWithNoStoredBytesDeliversAnEmptyDataField) {
  DiskSector sector = SectorWith(0, 0);
  sector.copies.clear();
  const SectorReading reading = ReadSectorOnce(sector);
  // A null pointer means that no data field was read, so a good read of a sector with nothing
  // stored must give an empty vector instead.
  ASSERT_NE(reading.data, nullptr);
  EXPECT_THAT(*reading.data, IsEmpty());
}

// --- the order of the sectors around a track ---

std::vector<int> PhysicalOrder(const Disk& disk, int track) {
  std::vector<int> order;
  for (const DiskSector& s : disk.tracks[static_cast<size_t>(track)].sectors) order.push_back(s.r);
  return order;
}

// Builds a disk of one track in the given order. Each sector's only data byte repeats its number,
// which lets the test see whether data and ID were moved together. Numbers must fit in a byte.
Disk OneTrackWith(std::vector<int> numbers) {
  Disk disk;
  disk.cylinders = 1;
  disk.sides = 1;
  disk.tracks.resize(1);
  for (int r : numbers) {
    DiskSector sector;
    sector.r = static_cast<uint8_t>(r);
    sector.copies.push_back({static_cast<uint8_t>(r)});
    disk.tracks[0].sectors.push_back(sector);
  }
  return disk;
}

struct LayoutCase {
  std::vector<int> recorded;
  std::vector<int> sequential;
  std::vector<int> interleaved;
};

TEST(TrackLayoutTest, SequentialRisesAndInterleavedTakesEveryOtherPosition) {
  // Interleaving works on rank, not on the number itself. {9, 4, 3, 2, 1} sorts to 1, 2, 3, 4, 9;
  // the first three take positions 0, 2 and 4, and the remaining 4 and 9 fill positions 1 and 3,
  // giving 1, 4, 2, 9, 3. With an odd count the lower part gets the extra sector. Tracks with one
  // sector or none stay as they are.
  const LayoutCase cases[] = {
      {{16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16}},
      {{9, 4, 3, 2, 1}, {1, 2, 3, 4, 9}, {1, 4, 2, 9, 3}},
      {{2, 1}, {1, 2}, {1, 2}},
      {{7}, {7}, {7}},
      {{}, {}, {}},
  };
  for (const LayoutCase& c : cases) {
    Disk sequential = OneTrackWith(c.recorded);
    LayOutSequential(sequential);
    EXPECT_THAT(PhysicalOrder(sequential, 0), ElementsAreArray(c.sequential));
    // A second disk in the recorded order, because laying out rearranges the disk it is given.
    Disk interleaved = OneTrackWith(c.recorded);
    LayOutInterleaved(interleaved);
    EXPECT_THAT(PhysicalOrder(interleaved, 0), ElementsAreArray(c.interleaved));
    // The data travels with its ID.
    for (const DiskSector& s : interleaved.tracks[0].sectors) EXPECT_EQ(s.copies[0][0], s.r);
  }
}

}  // namespace
}  // namespace disks_test
