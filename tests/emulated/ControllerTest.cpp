// The emulated uPD765, 8237 channel 2 and IRQ 6, programmed through the ports.
#include <gtest/gtest.h>

#include "PcFixture.h"
#include "platform/emulated/PhysicalMemory.h"

namespace emulated::testing {
namespace {

using Bytes = std::vector<uint8_t>;

TEST_F(PcTest, NothingAnswersWithoutAController) {
  EmulatedPcSettings settings;
  settings.controllerPresent = false;
  EmulatedPc bare(settings);
  for (uint16_t port : {0x3F2, 0x3F4, 0x3F5, 0x3F7}) EXPECT_EQ(bare.PortIn(port), 0xFF) << port;
  EXPECT_EQ(pc.PortIn(0x3F0), 0xFF);  // an unused port of the controller's range
}

TEST_F(PcTest, MainStatusRegisterFollowsTheCommandPhases) {
  pc.InsertDisk(0, TrDosLikeDisk());
  PowerUp();
  EXPECT_EQ(pc.PortIn(kMsr), 0x80);  // idle: RQM
  pc.PortOut(kData, 0x04);
  EXPECT_EQ(pc.PortIn(kMsr), 0x90);  // command phase under way: RQM CB
  pc.PortOut(kData, 0x00);
  EXPECT_EQ(pc.PortIn(kMsr), 0xD0);   // result phase: RQM DIO CB
  EXPECT_EQ(Results(), Bytes{0x38});  // ST3: ready, track 0, two-sided, unit 0
  EXPECT_EQ(pc.PortIn(kMsr), 0x80);

  ProgramDma(1, 0, 255);
  Send({0x46, 0x00, 0, 0, 1, 1, 16, 0x0E, 0xFF});
  EXPECT_EQ(pc.PortIn(kMsr), 0x10);  // execution by DMA: CB only

  Results();
  WaitForFlag();
  Results();
  Send({0x0F, 0x00, 10});
  EXPECT_EQ(pc.PortIn(kMsr), 0x81);  // seeking: the controller is free, D0B set
  WaitForFlag();
  EXPECT_EQ(pc.PortIn(kMsr), 0x81);  // the drive stays busy until its status is sensed
  Send({0x08});
  EXPECT_EQ(Results(), (Bytes{0x20, 10}));
  EXPECT_EQ(pc.PortIn(kMsr), 0x80);
}

TEST_F(PcTest, InvalidCommandGivesOneResultByteWithoutInterrupt) {
  PowerUp();
  Send({0x1F});
  EXPECT_EQ(pc.PortIn(kMsr), 0xD0);
  EXPECT_EQ(Results(), Bytes{0x80});
  // SENSE INTERRUPT STATUS with nothing to report is taken for an invalid command.
  Send({0x08});
  EXPECT_EQ(Results(), Bytes{0x80});
  pc.Delay(10);
  EXPECT_FALSE(FlagSet());
}

TEST_F(PcTest, ResetInterruptArrivesWhenTheGateOpensWithFourDriveStatuses) {
  pc.PortOut(kDor, 0x00);
  pc.PortOut(kDor, 0x04);  // out of reset, gate closed
  pc.Delay(50);
  EXPECT_FALSE(FlagSet());
  pc.PortOut(kDor, 0x0C);
  EXPECT_TRUE(FlagSet());
  for (uint8_t unit = 0; unit < 4; ++unit) {
    Send({0x08});
    EXPECT_EQ(Results(), (Bytes{static_cast<uint8_t>(0xC0 | unit), 0})) << int(unit);
  }
  Send({0x08});
  EXPECT_EQ(Results(), Bytes{0x80});
}

struct StepCase {
  uint8_t rateIndex;
  bool specify;  // SPECIFY SRT = 13 first
  int msPerStep;
};

class StepRate : public PcTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepRate, SeekTakesOneStepTimePerCylinder) {
  const StepCase& step = GetParam();
  pc.InsertDisk(0, TrDosLikeDisk());
  PowerUp(step.rateIndex);
  if (step.specify) Send({0x03, 0xDF, 0x02});
  uint64_t start = pc.Microseconds();
  Send({0x0F, 0x00, 20});
  ASSERT_GE(WaitForFlag(), 0);
  // The first pulse goes out at once; the seek ends one step time after the
  // twentieth.
  EXPECT_NEAR(double(pc.Microseconds() - start) / 1000, 20.0 * step.msPerStep, 2.0);
  Send({0x08});
  EXPECT_EQ(Results(), (Bytes{0x20, 20}));
  EXPECT_EQ(pc.HeadCylinder(0), 20);
}

INSTANTIATE_TEST_SUITE_P(DataSheetTable, StepRate,
                         ::testing::Values(StepCase{0, true, 3}, StepCase{2, true, 6},
                                           StepCase{1, true, 5}, StepCase{2, false, 32}));

TEST_F(PcTest, RecalibrateGivesUpAfterSeventySevenSteps) {
  pc.InsertDisk(0, TrDosLikeDisk());
  PowerUp(0);
  Send({0x03, 0xFF, 0x02});  // the fastest step rate
  SeekTo(95);
  EXPECT_EQ(pc.HeadCylinder(0), 86);  // the carriage's stop
  Send({0x07, 0x00});
  ASSERT_GE(WaitForFlag(), 0);
  Send({0x08});
  EXPECT_EQ(Results(), (Bytes{0x70, 0}));  // abnormal end, seek end, equipment check
  EXPECT_EQ(pc.HeadCylinder(0), 86 - 77);
  Send({0x07, 0x00});
  ASSERT_GE(WaitForFlag(), 0);
  Send({0x08});
  EXPECT_EQ(Results(), (Bytes{0x20, 0}));
  EXPECT_EQ(pc.HeadCylinder(0), 0);
}

TEST_F(PcTest, SeekForADriveStillSteppingTakesOverItsSeek) {
  pc.InsertDisk(0, TrDosLikeDisk());
  PowerUp();
  Send({0x0F, 0x00, 60});
  pc.Delay(100);
  Send({0x0F, 0x00, 5});  // no SENSE INTERRUPT STATUS, the first seek unfinished
  ASSERT_GE(WaitForFlag(3000), 0);
  Send({0x08});
  EXPECT_EQ(Results(), (Bytes{0x20, 5}));
  Send({0x08});
  EXPECT_EQ(Results(), Bytes{0x80});  // one interrupt status, not two
  EXPECT_EQ(pc.HeadCylinder(0), 5);
}

TEST_F(PcTest, SeekInterruptIsGatedByTheDorAndHeldUntilSensed) {
  pc.InsertDisk(0, TrDosLikeDisk());
  PowerUp();
  pc.PortOut(kDor, 0x14);  // gate closed
  Send({0x0F, 0x00, 3});
  pc.Delay(200);
  EXPECT_FALSE(FlagSet());
  pc.PortOut(kDor, 0x1C);
  EXPECT_TRUE(FlagSet());  // the INT was still up

  // Another command does not take the interrupt back: the line stays up until
  // the status is sensed, and only then can a later interrupt make a new edge
  // for the PC's interrupt controller.
  ClearFlag();
  Send({0x04, 0x00});
  Results();
  EXPECT_EQ(pc.PortIn(kMsr), 0x81);
  Send({0x08});
  EXPECT_EQ(Results(), (Bytes{0x20, 3}));
  EXPECT_FALSE(FlagSet());
  Send({0x0F, 0x00, 6});
  EXPECT_GE(WaitForFlag(), 0);
}

TEST_F(PcTest, AReadSentBeforeTheSeekWasSensedNeverStarts) {
  pc.InsertDisk(0, TrDosLikeDisk());
  PowerUp();
  Send({0x0F, 0x00, 2});
  ASSERT_GE(WaitForFlag(), 0);
  ProgramDma(2, 0, 255);
  Send({0x46, 0x00, 2, 0, 1, 1, 16, 0x0E, 0xFF});
  EXPECT_EQ(WaitForFlag(3000), -1);
  EXPECT_EQ(pc.PortIn(kMsr), 0x11);  // executing, drive 0 busy: no result ever comes
}

TEST_F(PcTest, InterruptWhileInterruptsAreDisabledArrivesWhenEnabled) {
  pc.InsertDisk(0, TrDosLikeDisk());
  PowerUp();
  pc.DisableInterrupts();
  Send({0x0F, 0x00, 3});
  pc.Delay(200);
  EXPECT_FALSE(FlagSet());
  pc.EnableInterrupts();
  EXPECT_TRUE(FlagSet());
}

class SectorRead : public PcTest {
 protected:
  void SetUp() override {
    pc.InsertDisk(0, TrDosLikeDisk());
    PowerUp();
    Send({0x03, 0xDF, 0x02});
  }
  bool SectorAt(uint32_t address, int c, int s, int r, int from = 0, int count = 256) {
    for (int i = from; i < from + count; ++i)
      if (pc.Memory().Read(address + static_cast<uint32_t>(i - from)) != PatternByte(c, s, r, i))
        return false;
    return true;
  }
};

TEST_F(SectorRead, TerminalCountEndsTheTransferAfterOneSector) {
  ProgramDma(2, 0x0000, 255);
  EXPECT_EQ(ReadData(0, 0, 0, 3, 1, 16), (Bytes{0x00, 0x00, 0x00, 0, 0, 4, 1}));
  EXPECT_TRUE(SectorAt(0x20000, 0, 0, 3));
  EXPECT_EQ(pc.Memory().Read(0x20100), 0);  // nothing past the count
}

TEST_F(SectorRead, AddressCounterWrapsInsideItsPage) {
  ProgramDma(2, 0xFF80, 255);
  ReadData(0, 0, 0, 1, 1, 16);
  EXPECT_TRUE(SectorAt(0x2FF80, 0, 0, 1, 0, 128));
  EXPECT_TRUE(SectorAt(0x20000, 0, 0, 1, 128, 128));  // not in page 3
  EXPECT_EQ(pc.Memory().Read(0x30000), 0);
}

TEST_F(SectorRead, HostBufferReceivesOnlyATransferToItsAddress) {
  std::vector<uint8_t> buffer(8192, 0xEE);
  pc.PlaceSectorBuffer(buffer.data(), 8192);
  uint16_t segment, offset;
  pc.SectorBufferAddress(segment, offset);
  const uint32_t physical = (uint32_t{segment} << 4) + offset;
  ASSERT_LE((physical & 0xFFFF) + 8192, 0x10000u);

  ProgramDma(static_cast<uint8_t>(physical >> 16) + 1, physical & 0xFFFF, 255);  // wrong page
  ReadData(0, 0, 0, 2, 1, 16);
  EXPECT_EQ(buffer[0], 0xEE);
  ProgramDma(static_cast<uint8_t>(physical >> 16), physical & 0xFFFF, 255);
  ReadData(0, 0, 0, 2, 1, 16);
  EXPECT_EQ(buffer[0], PatternByte(0, 0, 2, 0));
  EXPECT_EQ(buffer[255], PatternByte(0, 0, 2, 255));
  EXPECT_EQ(buffer[256], 0xEE);
}

TEST_F(SectorRead, WithoutTerminalCountTheReadGoesOnToEndOfCylinder) {
  ProgramDma(2, 0x0000, 4 * 256 - 1);  // more than the three sectors left
  EXPECT_EQ(ReadData(0, 0, 0, 14, 1, 16), (Bytes{0x40, 0x80, 0x00, 1, 0, 1, 1}));
  EXPECT_TRUE(SectorAt(0x20000, 0, 0, 14));
  EXPECT_TRUE(SectorAt(0x20100, 0, 0, 15));
  EXPECT_TRUE(SectorAt(0x20200, 0, 0, 16));
}

TEST_F(SectorRead, UnansweredDmaRequestIsAnOverrun) {
  ProgramDma(2, 0x0000, 255, /*unmask=*/false);
  EXPECT_EQ(ReadData(0, 0, 0, 1, 1, 16), (Bytes{0x40, 0x10, 0x00, 0, 0, 1, 1}));
  ProgramDma(2, 0x0000, 255);
  pc.PortOut(kDor, 0x14);  // the adapter's gate holds back DRQ too
  Send({0x46, 0x00, 0, 0, 1, 1, 16, 0x0E, 0xFF});
  pc.Delay(300);
  EXPECT_EQ(Results(), (Bytes{0x40, 0x10, 0x00, 0, 0, 1, 1}));
}

struct IdCase {
  const char* what;
  uint8_t cylinderAsked, headAsked, sector, command;
  uint8_t rateIndex;
  Bytes result;
};

class SectorNotFound : public SectorRead, public ::testing::WithParamInterface<IdCase> {};

TEST_P(SectorNotFound, EndsAfterTwoIndexPulses) {
  const IdCase& id = GetParam();
  SeekTo(2);
  ProgramDma(2, 0, 255);
  pc.PortOut(kCcr, id.rateIndex);
  const uint32_t revolutions = pc.Revolutions(0);
  Send({id.command, 0x00, id.cylinderAsked, id.headAsked, id.sector, 1, 16, 0x0E, 0xFF});
  ASSERT_GE(WaitForFlag(), 0);
  EXPECT_EQ(Results(), id.result) << id.what;
  EXPECT_EQ(pc.Revolutions(0) - revolutions, 2u) << id.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SectorNotFound,
    ::testing::Values(
        IdCase{"wrong head number", 2, 1, 5, 0x46, 2, {0x40, 0x04, 0x00, 2, 1, 5, 1}},
        IdCase{"wrong cylinder", 7, 0, 5, 0x46, 2, {0x40, 0x04, 0x10, 7, 0, 5, 1}},
        IdCase{"no such sector", 2, 0, 17, 0x46, 2, {0x40, 0x04, 0x00, 2, 0, 17, 1}},
        IdCase{"wrong data rate", 2, 0, 5, 0x46, 0, {0x40, 0x01, 0x00, 2, 0, 5, 1}},
        IdCase{"FM asked of an MFM disk", 2, 0, 5, 0x06, 2, {0x40, 0x01, 0x00, 2, 0, 5, 1}}));

TEST_F(PcTest, BadCylinderInTheIdIsReported) {
  Disk disk = TrDosLikeDisk();
  for (DiskSector& sector : disk.Track(0, 0)->sectors) sector.c = 0xFF;
  pc.InsertDisk(0, disk);
  PowerUp();
  ProgramDma(2, 0, 255);
  EXPECT_EQ(ReadData(0, 0, 0, 1, 1, 16), (Bytes{0x40, 0x04, 0x12, 0, 0, 1, 1}));
}

// The PC adapter ties the controller's READY input active and gates each
// drive's select line with its motor bit.
TEST_F(PcTest, AnEmptyDriveIsNeverNotReadyItsReadJustNeverEnds) {
  PowerUp();  // drive A's motor on, no disk in it
  Send({0x04, 0x00});
  EXPECT_EQ(Results(), Bytes{0x38});  // ready, track 0, two-sided
  SeekTo(12);
  EXPECT_EQ(pc.HeadCylinder(0), 12);  // the head moves without a disk
  Send({0x07, 0x00});
  ASSERT_GE(WaitForFlag(), 0);
  Send({0x08});
  EXPECT_EQ(Results(), (Bytes{0x20, 0}));
  EXPECT_EQ(pc.HeadCylinder(0), 0);
  // No disk, no index pulse: the search for the sector never ends.
  ProgramDma(2, 0, 255);
  Send({0x46, 0x00, 0, 0, 1, 1, 16, 0x0E, 0xFF});
  EXPECT_EQ(WaitForFlag(3000), -1);
  EXPECT_EQ(pc.PortIn(kMsr), 0x10);
}

TEST_F(PcTest, ADriveWhoseMotorIsOffIsNotOnTheCable) {
  pc.InsertDisk(0, TrDosLikeDisk());
  PowerUp();
  SeekTo(5);
  pc.PortOut(kDor, 0x0C);  // drive A chosen, its motor off
  Send({0x04, 0x00});
  EXPECT_EQ(Results(), Bytes{0x20});  // the tied READY alone: no track 0, no two sides
  SeekTo(9);
  EXPECT_EQ(pc.HeadCylinder(0), 5);  // the step pulses went nowhere
  ProgramDma(2, 0, 255);
  Send({0x46, 0x00, 9, 0, 1, 1, 16, 0x0E, 0xFF});
  EXPECT_EQ(WaitForFlag(3000), -1);
}

TEST_F(PcTest, TracksTheDataSeparatorCannotLockOnShowNoAddressMark) {
  struct Case {
    const char* what;
    unsigned trackKbps;
    bool fm;
    uint8_t ccr;
    Bytes result;
  } cases[] = {
      {"an MFM track at the CCR's rate", 250, false, 2, {0x00, 0x00, 0x00, 0, 0, 2, 1}},
      {"an FM track", 250, true, 2, {0x40, 0x01, 0x00, 0, 0, 1, 1}},
      {"another rate", 250, false, 0, {0x40, 0x01, 0x00, 0, 0, 1, 1}},
      {"1 Mb/s with code 3", 1000, false, 3, {0x00, 0x00, 0x00, 0, 0, 2, 1}},
      {"125 kb/s, which no code gives", 125, false, 3, {0x40, 0x01, 0x00, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    Disk disk = TrDosLikeDisk();
    for (DiskTrack& track : disk.tracks) {
      track.dataRateKbps = c.trackKbps;
      track.fmRecording = c.fm;
    }
    pc.EjectDisk(0);
    pc.InsertDisk(0, disk);
    PowerUp(c.ccr);
    ProgramDma(2, 0, 255);
    EXPECT_EQ(ReadData(0, 0, 0, 1, 1, 16), c.result) << c.what;
    pc.PortOut(kDor, 0x00);
  }
}

TEST_F(SectorRead, ReadWaitsForTheSectorToComeRound) {
  // Sector 1 is the first after the index; just after it has passed, a read of
  // it waits almost a revolution, a read of its neighbour very little.
  ProgramDma(2, 0, 255);
  ReadData(0, 0, 0, 1, 1, 16);
  ProgramDma(2, 0, 255);
  uint64_t start = pc.Microseconds();
  ReadData(0, 0, 0, 9, 1, 16);
  EXPECT_LT(pc.Microseconds() - start, 25000u);
  ProgramDma(2, 0, 255);
  start = pc.Microseconds();
  ReadData(0, 0, 0, 1, 1, 16);
  EXPECT_GT(pc.Microseconds() - start, 150000u);
}

TEST_F(SectorRead, ReadIdGivesEachIdFieldAsItPassesAndMovesNoData) {
  ProgramDma(2, 0, 255);
  ReadData(0, 0, 0, 1, 1, 16);
  pc.PortOut(0x0C, 0);
  const uint8_t countLow = pc.PortIn(0x05);
  // Just after sector 1, the IDs that follow come one a sector apart, in the
  // order they lie around the track.
  for (uint8_t r : {9, 2, 10, 3}) {
    const uint64_t start = pc.Microseconds();
    Send({0x4A, 0x00});
    ASSERT_GE(WaitForFlag(), 0);
    EXPECT_EQ(Results(), (Bytes{0x00, 0x00, 0x00, 0, 0, r, 1})) << int{r};
    EXPECT_LT(pc.Microseconds() - start, 200000u / 16 + 1000) << int{r};
  }
  pc.PortOut(0x0C, 0);
  EXPECT_EQ(pc.PortIn(0x05), countLow);  // the DMA channel was not asked for a byte
}

TEST_F(PcTest, ReadIdOnATrackWithoutIdsEndsWithNoAddressMarkAfterTwoIndexPulses) {
  Disk disk = TrDosLikeDisk();
  disk.Track(0, 0)->sectors.clear();
  disk.Track(0, 1)->sectors[0].fault = SectorFault::IdCrc;
  pc.InsertDisk(0, disk);
  PowerUp();
  const uint32_t revolutions = pc.Revolutions(0);
  Send({0x4A, 0x00});
  ASSERT_GE(WaitForFlag(), 0);
  EXPECT_EQ(Results()[upd765::RESULT_ST1], 0x01);
  EXPECT_EQ(pc.Revolutions(0) - revolutions, 2u);
  // An ID field whose CRC fails is reported with what it read.
  Send({0x4A, 0x04});
  ASSERT_GE(WaitForFlag(), 0);
  const Bytes result = Results();
  ASSERT_EQ(result.size(), 7u);
  EXPECT_EQ(result[upd765::RESULT_ST0], 0x44);
  EXPECT_EQ(result[upd765::RESULT_ST1], 0x20);
  EXPECT_EQ(result[upd765::RESULT_R], 1);
}

TEST_F(SectorRead, TheDmaCountFollowsEachByteAsItPassesAndAMaskedChannelOverrunsThere) {
  // Sector 9 follows sector 1 under the head: its bytes pass one every 32 us
  // at 250 kb/s, and the count register shows each as it has gone to memory.
  ProgramDma(2, 0, 255);
  ReadData(0, 0, 0, 1, 1, 16);
  ProgramDma(2, 0, 255);
  Send({0x46, 0x00, 0, 0, 9, 1, 16, 0x0E, 0xFF});
  auto left = [this] {
    pc.PortOut(0x0C, 0);
    return static_cast<uint16_t>(pc.PortIn(0x05) | pc.PortIn(0x05) << 8);
  };
  while (left() == 255) pc.Delay(0);  // port accesses alone move the clock
  const uint64_t start = pc.Microseconds();
  const uint16_t first = left();
  for (int i = 0; i < 100; ++i) pc.PortIn(0x3F4);
  const uint64_t elapsed = pc.Microseconds() - start;
  const int moved = first - left();
  EXPECT_NEAR(moved, static_cast<int>(elapsed / 32), 1);
  // The channel masked half-way: the next byte finds no DACK.
  pc.PortOut(0x0A, 0x06);
  const uint16_t stopped = left();
  ASSERT_GE(WaitForFlag(), 0);
  EXPECT_EQ(Results(), (Bytes{0x40, 0x10, 0x00, 0, 0, 9, 1}));
  EXPECT_EQ(left(), stopped);
  EXPECT_LT(stopped, 255);
  EXPECT_GT(stopped, 100);
}

TEST_F(SectorRead, KeyIsPressedWhenItsSectorIsFirstRead) {
  pc.AddKeyPresses(0, {{0, 1, 4, 27}});
  ProgramDma(2, 0, 255);
  ReadData(0, 0, 0, 4, 1, 16);  // side 0: not the key's sector
  EXPECT_FALSE(pc.KeyWaiting());
  ProgramDma(2, 0, 255);
  ReadData(1, 0, 1, 4, 1, 16);
  ASSERT_TRUE(pc.KeyWaiting());
  EXPECT_EQ(pc.TakeKey(), 27);
  ProgramDma(2, 0, 255);
  ReadData(1, 0, 1, 4, 1, 16);
  EXPECT_FALSE(pc.KeyWaiting());
}

}  // namespace
}  // namespace emulated::testing
