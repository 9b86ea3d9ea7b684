// One sector read by DMA: the 8237 and controller programming, the result
// bytes, the status decoded from them, and how much of the sector arrived.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/FloppyController.h"
#include "driver/RecordingMachine.h"

namespace driver_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Field;

class ReadTest : public DriverTest {
 protected:
  // Side 1 of drive A:, cylinder 5, head number 1, sector 9 of 256 bytes, 16 a track.
  void ReadSector(uint8_t sizeCode = 1, uint8_t headNumber = 1) {
    FdcReadSector(0x04, 5, headNumber, 9, sizeCode, 16);
  }
};

TEST_F(ReadTest, ProgramsTheDmaChannelWithInterruptsOffThenSendsReadDataAndSenseDriveStatus) {
  machine.bufferSegment = 0x1234;  // physical 0x12350: page 1, offset 0x2350
  machine.bufferOffset = 0x0010;
  machine.interruptsEnabled = false;
  ReadSector();

  EXPECT_THAT(machine.writes,
              ElementsAre(PortWrite{0x0A, 0x06}, PortWrite{0x0C, 0x46}, PortWrite{0x0B, 0x46},
                          PortWrite{0x04, 0x50}, PortWrite{0x04, 0x23}, PortWrite{0x81, 0x01},
                          PortWrite{0x05, 0xFF}, PortWrite{0x05, 0x00}, PortWrite{0x0A, 0x02},
                          // READ DATA: unit/head, C, H, R, N, EOT, GPL, DTL
                          PortWrite{0x3F5, 0x46}, PortWrite{0x3F5, 0x04}, PortWrite{0x3F5, 5},
                          PortWrite{0x3F5, 1}, PortWrite{0x3F5, 9}, PortWrite{0x3F5, 1},
                          PortWrite{0x3F5, 16}, PortWrite{0x3F5, 0x0E}, PortWrite{0x3F5, 0xFF},
                          // SENSE DRIVE STATUS
                          PortWrite{0x3F5, 0x04}, PortWrite{0x3F5, 0x04},
                          // then the flip-flop again, to read the count back
                          Field(&PortWrite::port, 0x0C)));
  std::vector<bool> expected(9, false);
  expected.resize(20, true);
  expected.push_back(false);
  EXPECT_EQ(machine.interruptsEnabledAtWrite, expected);
  EXPECT_TRUE(machine.interruptsEnabled);

  // Seven result bytes, ST3, then the count, low byte first, with interrupts off.
  ASSERT_EQ(machine.reads.size(), 10u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(machine.reads[i].port, 0x3F5);
  for (size_t i = 8; i < 10; ++i) {
    EXPECT_EQ(machine.reads[i].port, 0x05);
    EXPECT_FALSE(machine.reads[i].interruptsEnabled);
    EXPECT_EQ(machine.reads[i].writesBefore, 21u);
  }
  EXPECT_THAT(machine.PauseLengths(),
              ::testing::IsEmpty());  // the read had ended by the first look
}

// Between the halves the caller works while the sector passes: the DMA and the
// command are handed over, the stopwatch started with the last command byte,
// and the flag that the end raises is left for the second half's wait, which
// then does all a whole read does after its command.
TEST_F(ReadTest, InTwoHalvesTheReadHandsOverTheSameBytesAndLeavesTheFlagForItsWait) {
  RecordingMachine whole;
  Platform platform;
  platform.machine = &whole;
  BindPlatform(platform);
  ReadSector();
  const uint8_t wholeStatus = FdcStatus;
  platform.machine = &machine;
  BindPlatform(platform);

  FdcStartReadSector(0x04, 5, 1, 9, 1, 16);
  EXPECT_EQ(machine.writes.size(), 18u);
  EXPECT_TRUE(machine.reads.empty());
  EXPECT_THAT(machine.starts, ElementsAre(18u));
  EXPECT_TRUE(FdcCommandEnded());
  EXPECT_TRUE(FdcCommandEnded()) << "looking leaves the flag up";
  EXPECT_EQ(machine.bios, 0x80);
  FdcFinishReadSector();
  EXPECT_EQ(machine.bios, 0x00);
  EXPECT_FALSE(FdcCommandEnded());
  EXPECT_EQ(machine.writes, whole.writes);
  EXPECT_EQ(machine.dataReads, whole.dataReads);
  EXPECT_EQ(FdcStatus, wholeStatus);
  EXPECT_EQ(SectorBytesTransferred, 256);
}

TEST_F(ReadTest, ABufferWhoseAddressCarriesIntoTheNextPageIsProgrammedThere) {
  machine.bufferSegment = 0x0FFF;
  machine.bufferOffset = 0x0010;
  ReadSector();
  EXPECT_EQ(machine.writes[3], (PortWrite{0x04, 0x00}));
  EXPECT_EQ(machine.writes[4], (PortWrite{0x04, 0x00}));
  EXPECT_EQ(machine.writes[5], (PortWrite{0x81, 0x01}));
}

TEST_F(ReadTest, KeepsTheResultBytesAndTheDriveStatus) {
  const uint8_t result[7] = {0x04, 0x00, 0x00, 5, 1, 10, 1};
  std::copy(result, result + 7, machine.readResult);
  machine.st3 = 0x2C;
  ReadSector();
  EXPECT_THAT(ResultBytes, ElementsAreArray(result));
  EXPECT_EQ(DriveStatus3, 0x2C);
  EXPECT_EQ(FdcStatus, FdcOk);
}

struct SizeCase {
  uint8_t sizeCode;
  uint16_t dmaCount;
  uint8_t gapLength;
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << "N=" << int{c.sizeCode}; }
};

class SizeCodeTest : public ReadTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeCodeTest, CountsOneSectorOnTheDmaChannelAndSendsTheGapForItsSize) {
  ReadSector(GetParam().sizeCode);
  EXPECT_EQ(machine.writes[6], (PortWrite{0x05, static_cast<uint8_t>(GetParam().dmaCount)}));
  EXPECT_EQ(machine.writes[7], (PortWrite{0x05, static_cast<uint8_t>(GetParam().dmaCount >> 8)}));
  const std::vector<uint8_t> bytes = machine.DataBytes();
  ASSERT_EQ(bytes.size(), 11u);
  EXPECT_EQ(bytes[5], GetParam().sizeCode);
  EXPECT_EQ(bytes[7], GetParam().gapLength);
  EXPECT_EQ(SectorBytesTransferred, GetParam().dmaCount + 1);
}

INSTANTIATE_TEST_SUITE_P(SizeCodes, SizeCodeTest,
                         ::testing::Values(SizeCase{0, 0x007F, 0x2A}, SizeCase{1, 0x00FF, 0x0E},
                                           SizeCase{2, 0x01FF, 0x1B}, SizeCase{3, 0x03FF, 0x3F},
                                           SizeCase{4, 0x07FF, 0x99}, SizeCase{5, 0x0FFF, 0xC8},
                                           SizeCase{6, 0x1FFF, 0xC8}));

TEST_F(ReadTest, SendsOnlyTheLowBitOfTheHeadNumber) {
  const uint8_t heads[][2] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {0xFF, 1}};
  for (const auto& [head, sent] : heads) {
    machine.writes.clear();
    ReadSector(1, head);
    EXPECT_EQ(machine.DataBytes()[3], sent) << "head number " << int{head};
  }
}

struct DecodeCase {
  uint8_t st0, st1, st2;
  uint8_t status;
  friend void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << std::hex << "ST0 " << int{c.st0} << " ST1 " << int{c.st1} << " ST2 " << int{c.st2};
  }
};

class DecodeTest : public ReadTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, TurnsTheStatusBytesIntoOneCode) {
  machine.readResult[upd765::RESULT_ST0] = GetParam().st0;
  machine.readResult[upd765::RESULT_ST1] = GetParam().st1;
  machine.readResult[upd765::RESULT_ST2] = GetParam().st2;
  ReadSector();
  EXPECT_EQ(FdcStatus, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    StatusBytes, DecodeTest,
    ::testing::Values(
        DecodeCase{0x00, 0x00, 0x00, FdcOk},
        DecodeCase{0x04, 0xFF, 0xFF, FdcOk},  // normal end: ST1, ST2 not looked at
        DecodeCase{0x40, 0x80, 0x00, FdcEndOfCylinder},
        DecodeCase{0x40, 0x04, 0x00, FdcSectorNotFound},
        DecodeCase{0x40, 0x84, 0x00, FdcSectorNotFound}, DecodeCase{0x40, 0x14, 0x00, FdcDmaError},
        DecodeCase{0x40, 0x20, 0x00, FdcBadSector},  // CRC error in the ID
        DecodeCase{0x40, 0x20, 0x20, FdcBadSector},  // CRC error in the data
        DecodeCase{0x40, 0x00, 0x20, FdcBadSector},
        DecodeCase{0x40, 0x00, 0x01, FdcBadSector},  // no data address mark
        DecodeCase{0x40, 0x24, 0x00, FdcSectorNotFound}, DecodeCase{0x40, 0xA0, 0x00, FdcBadSector},
        DecodeCase{0x40, 0xB5, 0x21, FdcDmaError}, DecodeCase{0x48, 0x00, 0x00, FdcDriveNotReady},
        DecodeCase{0x48, 0x80, 0x00, FdcEndOfCylinder},
        DecodeCase{0x40, 0x01, 0x00, FdcUnknownError},  // no ID address mark
        DecodeCase{0x40, 0x00, 0x10, FdcUnknownError},  // wrong cylinder
        DecodeCase{0x40, 0x00, 0x02, FdcUnknownError},  // bad cylinder
        DecodeCase{0x80, 0x00, 0x00, FdcUnknownError},  // invalid command
        DecodeCase{0xC0, 0x00, 0x00, FdcUnknownError}));

// Whether the controller found the ID asked for, which a failed read can still
// show: a CRC error or a missing data mark comes only from a sector it found.
struct IdCase {
  uint8_t st0, st1, st2;
  uint8_t answer;
  friend void PrintTo(const IdCase& c, std::ostream* os) {
    *os << std::hex << "ST0 " << int{c.st0} << " ST1 " << int{c.st1} << " ST2 " << int{c.st2};
  }
};

class IdAnswerTest : public ReadTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IdAnswerTest, TellsWhetherTheControllerFoundTheSectorsId) {
  machine.readResult[upd765::RESULT_ST0] = GetParam().st0;
  machine.readResult[upd765::RESULT_ST1] = GetParam().st1;
  machine.readResult[upd765::RESULT_ST2] = GetParam().st2;
  ReadSector();
  EXPECT_EQ(FdcIdAnswer(), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    StatusBytes, IdAnswerTest,
    ::testing::Values(IdCase{0x00, 0x00, 0x00, FdcIdFound},
                      IdCase{0x40, 0x20, 0x20, FdcIdFound},     // CRC error in the data
                      IdCase{0x40, 0x20, 0x00, FdcIdFound},     // CRC error in the ID
                      IdCase{0x40, 0x01, 0x01, FdcIdFound},     // no data address mark
                      IdCase{0x40, 0x04, 0x00, FdcIdNotFound},  // no data
                      IdCase{0x40, 0x04, 0x10, FdcIdNotFound},  // ... IDs of another cylinder
                      IdCase{0x40, 0x01, 0x00, FdcIdNotFound},  // no ID address mark at all
                      IdCase{0x40, 0x10, 0x00, FdcIdUnknown},   // overrun
                      IdCase{0x48, 0x00, 0x00, FdcIdUnknown},   // not ready
                      IdCase{0x80, 0x00, 0x00, FdcIdUnknown}));

TEST_F(ReadTest, AReadWithNoAnswerTellsNothingOfTheId) {
  machine.resultBytesGiven = 0;
  machine.readResult[upd765::RESULT_ST1] = 0x04;  // what an earlier read left there
  ReadSector();
  ASSERT_EQ(FdcStatus, FdcTimeOut);
  EXPECT_EQ(FdcIdAnswer(), FdcIdUnknown);
}

struct SilenceCase {
  const char* controller;
  bool silent;      // the MSR never shows the controller ready
  int resultBytes;  // result bytes handed over before it hangs
  bool interrupts;
  uint8_t st0, st1;
  uint8_t status;
  friend void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.controller; }
};

class SilenceTest : public ReadTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilenceTest, AReadWithoutAnyResultByteIsATimeOutButAnyResultIsDecoded) {
  if (GetParam().silent) machine.msrScript = [](int) { return uint8_t{0x00}; };
  machine.resultBytesGiven = GetParam().resultBytes;
  machine.interrupts = GetParam().interrupts;
  machine.readResult[upd765::RESULT_ST0] = GetParam().st0;
  machine.readResult[upd765::RESULT_ST1] = GetParam().st1;
  machine.interruptsEnabled = false;
  ReadSector();
  EXPECT_EQ(FdcStatus, GetParam().status);
  EXPECT_TRUE(machine.interruptsEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, SilenceTest,
    ::testing::Values(SilenceCase{"silent", true, 0, false, 0x00, 0x00, FdcTimeOut},
                      SilenceCase{"giving no result", false, 0, true, 0x00, 0x00, FdcTimeOut},
                      SilenceCase{"giving ST0 only", false, 1, true, 0x00, 0x00, FdcOk},
                      SilenceCase{"giving ST0 and ST1", false, 2, true, 0x40, 0x04,
                                  FdcSectorNotFound},
                      SilenceCase{"not interrupting", false, 1 << 30, false, 0x00, 0x00, FdcOk},
                      SilenceCase{"not interrupting, failing", false, 1 << 30, false, 0x40, 0x80,
                                  FdcEndOfCylinder}));

struct TransferCase {
  const char* sector;
  uint8_t sizeCode;
  uint8_t st1, st2;
  int bytesMoved;
  uint8_t status;
  uint16_t bytesTransferred;
  friend void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.sector; }
};

class TransferTest : public ReadTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferTest, TellsFromTheDmaCountHowMuchOfTheSectorReachedTheBuffer) {
  const bool failed = GetParam().st1 != 0 || GetParam().st2 != 0;
  machine.readResult[upd765::RESULT_ST0] = failed ? 0x40 : 0x00;
  machine.readResult[upd765::RESULT_ST1] = GetParam().st1;
  machine.readResult[upd765::RESULT_ST2] = GetParam().st2;
  machine.dmaBytesMoved = GetParam().bytesMoved;
  ReadSector(GetParam().sizeCode);
  EXPECT_EQ(FdcStatus, GetParam().status);
  EXPECT_EQ(SectorBytesTransferred, GetParam().bytesTransferred);
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, TransferTest,
    ::testing::Values(TransferCase{"good", 1, 0x00, 0x00, 256, FdcOk, 256},
                      TransferCase{"good, 1024 bytes", 3, 0x00, 0x00, 1024, FdcOk, 1024},
                      TransferCase{"good, 8192 bytes", 6, 0x00, 0x00, 8192, FdcOk, 8192},
                      TransferCase{"good, 128 bytes", 0, 0x00, 0x00, 128, FdcOk, 128},
                      TransferCase{"data CRC error", 1, 0x20, 0x20, 256, FdcBadSector, 256},
                      TransferCase{"ID CRC error", 1, 0x20, 0x00, 0, FdcBadSector, 0},
                      TransferCase{"no data mark", 3, 0x00, 0x01, 0, FdcBadSector, 0},
                      TransferCase{"overrun a quarter in", 3, 0x10, 0x00, 256, FdcDmaError, 256},
                      TransferCase{"overrun at the start", 6, 0x10, 0x00, 1, FdcDmaError, 1}));

TEST_F(DriverTest, ReadIdTakesTheNextIdFieldWithoutTouchingTheDmaOrTheLastRead) {
  ResultBytes[upd765::RESULT_R] = 0x33;
  machine.readIdResult[upd765::RESULT_C] = 7;
  machine.readIdResult[upd765::RESULT_R] = 10;
  FdcReadId(0x04);
  EXPECT_THAT(machine.DataBytes(), ElementsAre(0x4A, 0x04));
  EXPECT_EQ(machine.writes.size(), 2u);  // no DMA channel programmed, no SENSE DRIVE STATUS
  EXPECT_THAT(std::vector<uint8_t>(IdResultBytes, IdResultBytes + 7),
              ElementsAre(0x00, 0x00, 0x00, 7, 0, 10, 1));
  EXPECT_EQ(ResultBytes[upd765::RESULT_R], 0x33);
  EXPECT_EQ(FdcStatus, FdcOk);

  // No ID on the track: the missing address mark, as a read decodes it.
  machine.readIdResult[upd765::RESULT_ST0] = 0x40;
  machine.readIdResult[upd765::RESULT_ST1] = 0x01;
  FdcReadId(0);
  EXPECT_EQ(FdcStatus, FdcUnknownError);
  // A controller that gives no result at all.
  machine.resultBytesGiven = 0;
  FdcReadId(0);
  EXPECT_EQ(FdcStatus, FdcTimeOut);
}

}  // namespace
}  // namespace driver_test
