// Motor, RECALIBRATE, SEEK, SPECIFY and the start-up sequence of a drive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/FloppyController.h"
#include "driver/RecordingMachine.h"

namespace driver_test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// dor is the byte expected at port 0x3F2. In 0x1C, bit 4 runs motor A, bits 3 and 2 open the
// interrupt and DMA gate and keep the controller out of reset, and the low bits select drive 0;
// 0x2D has motor B and drive 1 instead.
struct MotorCase {
  uint8_t drive;
  uint8_t dor;
  friend void PrintTo(const MotorCase& c, std::ostream* os) { *os << "drive " << int{c.drive}; }
};

class MotorOnTest : public DriverTest, public ::testing::WithParamInterface<MotorCase> {};

// The 1 in Pause{1000, 1} is the number of port writes before it: the second starts after the
// motor is switched on. The status keeps the 0xAA from SetUp, so the motor calls do not report
// through it.
TEST_P(MotorOnTest, SelectsDriveAOrBThenWaitsASecondForTheMotorToComeUpToSpeed) {
  FdcMotorOn(GetParam().drive);
  EXPECT_THAT(machine.writes, ElementsAre(PortWrite{0x3F2, GetParam().dor}));
  EXPECT_THAT(machine.pauses, ElementsAre(Pause{1000, 1}));
  EXPECT_EQ(FdcStatus, 0xAA);
}

// Drives 7 and 0xFF give the same byte as drive 1: in these cases a number other than 0 selects B
// and does not leak into other bits of the register.
INSTANTIATE_TEST_SUITE_P(Drives, MotorOnTest,
                         ::testing::Values(MotorCase{0, 0x1C}, MotorCase{1, 0x2D},
                                           MotorCase{7, 0x2D}, MotorCase{0xFF, 0x2D}));

TEST_F(DriverTest, MotorsOffStopsEveryMotorAtOnceAndLeavesTheStatus) {
  FdcMotorOn(1);
  machine.writes.clear();
  machine.pauses.clear();
  FdcMotorsOff();
  // 0x0C drops the motor bits but keeps bits 2 and 3, so stopping the motors neither resets the
  // controller nor closes its interrupt gate.
  EXPECT_THAT(machine.writes, ElementsAre(PortWrite{0x3F2, 0x0C}));
  EXPECT_THAT(machine.pauses, IsEmpty());
  EXPECT_EQ(FdcStatus, 0xAA);
}

TEST_F(DriverTest, RecalibrateSendsItsTwoBytesWaitsForTheInterruptAndSensesIt) {
  FdcRecalibrate(1);
  EXPECT_THAT(machine.DataBytes(), ElementsAre(0x07, 0x01, 0x08));
  // The interrupt had come by the first look at the flag: no pause at all.
  EXPECT_THAT(machine.pauses, IsEmpty());
  EXPECT_EQ(machine.looks, 0);
  EXPECT_EQ(machine.dataReads, 2);  // ST0 and the cylinder, not looked at
  EXPECT_EQ(machine.PendingInterruptStatuses(), 0u);
  EXPECT_EQ(machine.bios, 0x00);
  EXPECT_EQ(FdcStatus, FdcOk);
}

TEST_F(DriverTest, TheSenseAfterAnInterruptThatNeverCameLeavesTheTimeOut) {
  // This withholds both the BIOS flag and the queued status. The sense byte 0x08 is still sent
  // after the wait has timed out.
  machine.interrupts = false;
  FdcRecalibrate(0);
  // Nothing is pending: the controller answers the one byte of an invalid
  // command, and the second result handshake runs out.
  EXPECT_THAT(machine.DataBytes(), ElementsAre(0x07, 0x00, 0x08));
  EXPECT_EQ(machine.dataReads, 1);
  EXPECT_EQ(FdcStatus, FdcTimeOut);
}

TEST_F(DriverTest, ARecalibrateThatNeverInterruptsTimesOutAfterTwoSeconds) {
  machine.interrupts = false;
  FdcRecalibrate(0);
  EXPECT_EQ(machine.stopwatchMs, 2000);
  EXPECT_EQ(FdcStatus, FdcTimeOut);
}

// With the flag already up the wait succeeds although no byte was taken. Neither the failed writes
// before the wait nor anything after it may replace its status.
TEST_F(DriverTest, ARecalibrateReportsItsInterruptWaitNotItsLostCommandBytes) {
  machine.commandBytesTaken = 0;
  machine.bios = 0x80;
  FdcRecalibrate(0);
  EXPECT_THAT(machine.writes, IsEmpty());
  EXPECT_EQ(FdcStatus, FdcOk);
}

TEST_F(DriverTest, ASeekIsSensedThenLetsTheHeadSettle100Ms) {
  FdcSeek(0x01, 40);
  EXPECT_THAT(machine.DataBytes(), ElementsAre(0x0F, 0x01, 40, 0x08));
  // Four writes come before the pause, so the sense is sent first and the head settles after it.
  EXPECT_THAT(machine.pauses, ElementsAre(Pause{100, 4}));
  EXPECT_EQ(machine.PendingInterruptStatuses(), 0u);
  EXPECT_EQ(FdcStatus, FdcOk);
}

TEST_F(DriverTest, ASeekThatNeverInterruptsStillLetsTheHeadSettleAndReportsTheTimeOut) {
  machine.interrupts = false;
  FdcSeek(0x00, 20);
  EXPECT_THAT(machine.DataBytes(), ElementsAre(0x0F, 0x00, 0x14, 0x08));
  EXPECT_EQ(machine.looks, 2000);
  EXPECT_THAT(machine.pauses, ElementsAre(Pause{100, 4}));
  EXPECT_EQ(FdcStatus, FdcTimeOut);
}

// The settling pause as the caller's own time: the stopwatch starts once the
// seek is sensed, and the settle waits for what the caller left of 100 ms.
TEST_F(DriverTest, ASeekWithoutItsPauseStartsTheSettleOnTheStopwatchOnceSensed) {
  FdcSeekUnsettled(0x01, 40);
  EXPECT_THAT(machine.DataBytes(), ElementsAre(0x0F, 0x01, 40, 0x08));
  EXPECT_THAT(machine.pauses, IsEmpty());
  // Started for the seek's wait, after its three bytes, and for the settle
  // after the sense.
  EXPECT_THAT(machine.starts, ElementsAre(3u, 4u));
  EXPECT_EQ(machine.PendingInterruptStatuses(), 0u);
  EXPECT_EQ(FdcStatus, FdcOk);
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(FdcHeadSettled());
  FdcSettle();
  EXPECT_EQ(machine.stopwatchMs, 100);
  EXPECT_TRUE(FdcHeadSettled());
  EXPECT_THAT(machine.writes, testing::SizeIs(4)) << "nothing more for the controller";
}

TEST_F(DriverTest, SpecifyAsksFor3MsStepsAnd240MsHeadUnload2MsHeadLoadAndDma) {
  FdcSpecify();
  // In 0xDF the step rate is 16 - 13 = 3 ms and the unload time 15 * 16 = 240 ms. In 0x02 the load
  // time is 1 * 2 ms, and bit 0 clear selects DMA.
  EXPECT_THAT(machine.DataBytes(), ElementsAre(0x03, 0xDF, 0x02));
  EXPECT_THAT(machine.pauses, IsEmpty());
  EXPECT_EQ(FdcStatus, FdcOk);
}

TEST_F(DriverTest, SpecifyReportsWhetherItsLastByteWasTaken) {
  machine.commandBytesTaken = 2;
  FdcSpecify();
  EXPECT_THAT(machine.DataBytes(), ElementsAre(0x03, 0xDF));
  EXPECT_EQ(FdcStatus, FdcTimeOut);
}

class InitTest : public DriverTest, public ::testing::WithParamInterface<MotorCase> {};

// A reset leaves one status per drive, so four senses must come before the first RECALIBRATE;
// otherwise its own sense would fetch a status of the reset. The four drive commands add one each,
// eight senses in all, and the queue ends empty. The settling pause follows write 17: 3 to port
// 0x3F2, 4 senses, 3 + 3 for two RECALIBRATEs and 4 for the SEEK.
TEST_P(InitTest, ResetsSensesTheResetStartsTheMotorRecalibratesTwiceSeeksRecalibratesAndSpecifies) {
  const uint8_t u = GetParam().drive;
  const PortWrite sense{0x3F5, 0x08};
  FdcInit(u);
  EXPECT_THAT(machine.writes,
              ElementsAre(PortWrite{0x3F2, 0x00}, PortWrite{0x3F2, 0x04},
                          PortWrite{0x3F2, GetParam().dor},  //
                          sense, sense, sense, sense,        // the reset's four drives
                          PortWrite{0x3F5, 0x07}, PortWrite{0x3F5, u}, sense,  //
                          PortWrite{0x3F5, 0x07}, PortWrite{0x3F5, u}, sense,  //
                          PortWrite{0x3F5, 0x0F}, PortWrite{0x3F5, u}, PortWrite{0x3F5, 0x14},
                          sense,                                               //
                          PortWrite{0x3F5, 0x07}, PortWrite{0x3F5, u}, sense,  //
                          PortWrite{0x3F5, 0x03}, PortWrite{0x3F5, 0xDF}, PortWrite{0x3F5, 0x02}));
  // The reset's flag was cleared once sensed, and each wait finds the flag its
  // own command raised as it ended: no wait pauses.
  EXPECT_THAT(machine.pauses, ElementsAre(Pause{1000, 3}, Pause{100, 17}));
  EXPECT_EQ(machine.PendingInterruptStatuses(), 0u);
  EXPECT_EQ(machine.bios, 0x00);
  EXPECT_EQ(FdcStatus, FdcOk);
}

INSTANTIATE_TEST_SUITE_P(Drives, InitTest,
                         ::testing::Values(MotorCase{0, 0x1C}, MotorCase{1, 0x2D}));

struct InitStatusCase {
  const char* controller;
  int commandBytesTaken;
  bool interrupts;
  uint8_t status;
  friend void PrintTo(const InitStatusCase& c, std::ostream* os) { *os << c.controller; }
};

class InitStatusTest : public DriverTest, public ::testing::WithParamInterface<InitStatusCase> {};

// FdcOk after FdcInit tells that the last SPECIFY byte was taken, not that the drive answered:
// time-outs of the earlier waits are overwritten.
TEST_P(InitStatusTest, EndsWithTheStatusOfTheLastSpecifyByte) {
  machine.commandBytesTaken = GetParam().commandBytesTaken;
  machine.interrupts = GetParam().interrupts;
  FdcInit(0);
  EXPECT_EQ(FdcStatus, GetParam().status);
}

// A full start-up sends 20 command bytes. A limit of 11 covers the four senses, two RECALIBRATEs
// with their senses and the SEEK's first byte; later bytes, the last of SPECIFY among them, time
// out. Without interrupts the bytes are still taken, hence FdcOk.
INSTANTIATE_TEST_SUITE_P(
    Controllers, InitStatusTest,
    ::testing::Values(InitStatusCase{"never interrupting", 1 << 30, false, FdcOk},
                      InitStatusCase{"stopping before the last byte", 11, true, FdcTimeOut},
                      InitStatusCase{"silent", 0, false, FdcTimeOut}));

}  // namespace
}  // namespace driver_test
