// The driver over the kernel's raw commands: what reaches the kernel for each
// of the driver's operations, and how the kernel's answers come back to the
// driver as a uPD765 at the PC's ports would give them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ScriptedKernel.h"
#include "driver/FloppyController.h"
#include "platform/linuxfd/LinuxFloppyMachine.h"

namespace linuxfd::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint16_t Dor = 0x3F2, Msr = 0x3F4, Data = 0x3F5, Ccr = 0x3F7;
constexpr unsigned Intr = FD_RAW_INTR, NoMotor = FD_RAW_NO_MOTOR;
constexpr unsigned Read = FD_RAW_READ | FD_RAW_INTR | FD_RAW_SPIN;

class LinuxMachine : public ::testing::Test {
 protected:
  void SetUp() override { Bind(FloppyDrive{&kernel, 0}, FloppyDrive{}); }
  void TearDown() override { BindPlatform(Platform{}); }

  void Bind(const FloppyDrive& a, const FloppyDrive& b) {
    machine = std::make_unique<LinuxFloppyMachine>(a, b, timer);
    machine->PlaceSectorBuffer(SectorBuffer, sizeof SectorBuffer);
    Platform platform;
    platform.machine = machine.get();
    platform.timer = &timer;
    BindPlatform(platform);
  }

  // The drive's motor running, and what that took left out of the record.
  void MotorOn(uint8_t drive = 0) {
    FdcMotorOn(drive);
    kernel.sent.clear();
  }

  // A command handed over at the ports, and the result bytes it gave.
  std::vector<uint8_t> Command(std::vector<uint8_t> bytes) {
    for (uint8_t byte : bytes) {
      EXPECT_EQ(machine->PortIn(Msr) & 0xC0, 0x80) << "not ready for a command byte";
      machine->PortOut(Data, byte);
    }
    std::vector<uint8_t> result;
    while ((machine->PortIn(Msr) & 0xC0) == 0xC0) result.push_back(machine->PortIn(Data));
    return result;
  }

  ScriptedKernel kernel;
  CountingTimer timer;
  std::unique_ptr<LinuxFloppyMachine> machine;
};

TEST_F(LinuxMachine, EachOperationOfTheDriverBecomesOneRawCommand) {
  struct Case {
    const char* what;
    std::function<void()> operation;
    std::vector<SentCommand> sent;
  };
  const Case cases[] = {
      {"recalibrate", [] { FdcRecalibrate(0); }, {{{0x07, 0x00}, Intr, 2, 0}}},
      {"seek", [] { FdcSeek(0, 20); }, {{{0x0F, 0x00, 0x14}, Intr, 2, 0}}},
      {"specify", [] { FdcSpecify(); }, {{{0x03, 0xDF, 0x02}, 0, 2, 0}}},
      {"read id, side 1", [] { FdcReadId(4); }, {{{0x4A, 0x04}, Intr | FD_RAW_SPIN, 2, 0}}},
      {"TR-DOS sector, side 1",
       [] { FdcReadSector(4, 5, 0, 9, 1, 16); },
       {{{0x46, 0x04, 0x05, 0x00, 0x09, 0x01, 0x10, 0x0E, 0xFF}, Read, 2, 256},
        {{0x04, 0x04}, 0, 2, 0}}},
      {"iS-DOS sector",
       [] { FdcReadSector(0, 79, 1, 9, 3, 9); },
       {{{0x46, 0x00, 0x4F, 0x01, 0x09, 0x03, 0x09, 0x3F, 0xFF}, Read, 2, 1024},
        {{0x04, 0x00}, 0, 2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    MotorOn();
    machine->PortOut(Ccr, 2);
    c.operation();
    EXPECT_EQ(kernel.sent, c.sent);
    EXPECT_EQ(FdcStatus, FdcOk);
  }
}

TEST_F(LinuxMachine, ASectorLandsInTheBufferAndItsResultComesBackByteByByte) {
  MotorOn();
  machine->PortOut(Ccr, 0);
  FdcReadSector(4, 3, 1, 7, 1, 16);
  EXPECT_THAT(std::vector<uint8_t>(ResultBytes, ResultBytes + 7),
              ElementsAre(0x04, 0x00, 0x00, 3, 1, 7, 1));
  EXPECT_EQ(DriveStatus3, 0x2C);
  EXPECT_EQ(SectorBytesTransferred, 256);
  EXPECT_EQ(SectorBuffer[0], 3);
  EXPECT_EQ(SectorBuffer[255], static_cast<uint8_t>(255 * 7 + 3));
  EXPECT_EQ(kernel.sent[0].rate, 0);

  // An abnormal end is decoded from the kernel's status bytes as ever.
  kernel.readStatus[0] = 0x40;
  kernel.readStatus[1] = 0x04;
  FdcReadSector(0, 3, 0, 17, 1, 16);
  EXPECT_EQ(FdcStatus, FdcSectorNotFound);
}

TEST_F(LinuxMachine, AReadIdGivesTheIdTheKernelFoundAndMovesNoData) {
  MotorOn();
  memset(SectorBuffer, 0xE5, sizeof SectorBuffer);
  const uint8_t found[7] = {0x00, 0x00, 0x00, 12, 0, 9, 1};
  memcpy(kernel.idField, found, sizeof found);
  FdcReadId(4);
  EXPECT_EQ(FdcStatus, FdcOk);
  EXPECT_THAT(std::vector<uint8_t>(IdResultBytes, IdResultBytes + 7),
              ElementsAre(0x04, 0x00, 0x00, 12, 0, 9, 1));
  EXPECT_EQ(SectorBuffer[0], 0xE5);

  // A track with no ID field on it: the missing address mark, decoded as for a read.
  kernel.idField[0] = 0x40;
  kernel.idField[1] = 0x01;
  FdcReadId(0);
  EXPECT_EQ(FdcStatus, FdcUnknownError);
  EXPECT_EQ(IdResultBytes[upd765::RESULT_ST1], 0x01);

  // A command the kernel could not carry out: a controller that does not answer.
  kernel.errors[0x4A] = EIO;
  FdcReadId(0);
  EXPECT_EQ(FdcStatus, FdcTimeOut);
}

TEST_F(LinuxMachine, AShortTransferShowsInTheDmaCountAndLeavesTheRestOfTheBuffer) {
  struct Case {
    long remaining;
    uint16_t transferred;
  };
  for (const Case c : {Case{0, 256}, Case{100, 156}, Case{256, 0}}) {
    SCOPED_TRACE(c.remaining);
    memset(SectorBuffer, 0xE5, sizeof SectorBuffer);
    kernel.remaining = c.remaining;
    MotorOn();
    FdcReadSector(0, 0, 0, 1, 1, 16);
    EXPECT_EQ(SectorBytesTransferred, c.transferred);
    for (uint16_t i = c.transferred; i < 257; ++i) ASSERT_EQ(SectorBuffer[i], 0xE5) << i;
  }
  // The count register wraps to 0xFFFF when the whole sector has arrived.
  kernel.remaining = 0;
  FdcReadSector(0, 0, 0, 1, 1, 16);
  machine->PortOut(0x0C, 0);
  EXPECT_EQ(machine->PortIn(0x05), 0xFF);
  EXPECT_EQ(machine->PortIn(0x05), 0xFF);
}

TEST_F(LinuxMachine, SenseInterruptStatusGivesWhatTheKernelSensedOnceThenInvalid) {
  MotorOn();
  EXPECT_THAT(Command({0x0F, 0x00, 20}), IsEmpty());
  EXPECT_EQ(machine->ReadBiosSeekStatus(), 0x80) << "the seek's interrupt";
  EXPECT_EQ(machine->PortIn(Msr), 0x81) << "drive 0 busy until its seek is sensed";
  EXPECT_THAT(Command({0x08}), ElementsAre(0x20, 20));
  EXPECT_EQ(machine->PortIn(Msr), 0x80);
  EXPECT_THAT(Command({0x08}), ElementsAre(0x80));

  Command({0x07, 0x00});
  EXPECT_THAT(Command({0x08}), ElementsAre(0x20, 0));

  // The driver senses every seek and recalibrate itself, and nothing is left over.
  FdcSeek(0, 20);
  EXPECT_EQ(FdcStatus, FdcOk);
  FdcRecalibrate(0);
  EXPECT_EQ(FdcStatus, FdcOk);
  EXPECT_THAT(Command({0x08}), ElementsAre(0x80));
}

TEST_F(LinuxMachine, AResetInterruptsOnceTheGateOpensWithFourReadyChangesToSense) {
  machine->PortOut(Dor, 0x00);
  EXPECT_EQ(kernel.resets, 1);
  EXPECT_EQ(machine->PortIn(Msr), 0x00) << "held in reset";
  machine->PortOut(Dor, 0x04);
  EXPECT_EQ(machine->ReadBiosSeekStatus(), 0x00) << "the gate holds the interrupt back";
  machine->PortOut(Dor, 0x1C);
  EXPECT_EQ(machine->ReadBiosSeekStatus(), 0x80);
  EXPECT_THAT(Command({0x08}), ElementsAre(0xC0, 0));
  EXPECT_THAT(Command({0x08}), ElementsAre(0xC1, 0));
  EXPECT_THAT(Command({0x08}), ElementsAre(0xC2, 0));
  EXPECT_THAT(Command({0x08}), ElementsAre(0xC3, 0));
  EXPECT_THAT(Command({0x08}), ElementsAre(0x80));
  EXPECT_EQ(kernel.resets, 1);

  // A reset the kernel could not make brings no interrupt.
  kernel.resetError = EIO;
  machine->WriteBiosSeekStatus(0);
  machine->PortOut(Dor, 0x00);
  machine->PortOut(Dor, 0x1C);
  EXPECT_EQ(machine->ReadBiosSeekStatus(), 0x00);
  EXPECT_THAT(Command({0x08}), ElementsAre(0x80));
}

TEST_F(LinuxMachine, TheMotorBitsReachTheDriveAndASwitchedOffMotorReallyStops) {
  FdcMotorOn(0);
  EXPECT_THAT(kernel.sent, ElementsAre(SentCommand{{0x04, 0x00}, 0, 0, 0}));
  EXPECT_EQ(timer.elapsed, 1000u) << "the spin-up pause";
  kernel.sent.clear();
  FdcMotorsOff();
  EXPECT_THAT(kernel.sent,
              ElementsAre(SentCommand{{0x04, 0x00}, NoMotor | FD_RAW_NO_MOTOR_AFTER, 0, 0}));
  kernel.sent.clear();
  // Commands while the motor is off leave it off.
  FdcRecalibrate(0);
  EXPECT_THAT(kernel.sent, ElementsAre(SentCommand{{0x07, 0x00}, Intr | NoMotor, 0, 0}));
}

TEST_F(LinuxMachine, WhatTheKernelCouldNotDoLooksLikeAControllerThatDoesNotAnswer) {
  struct Case {
    const char* what;
    int error;
    unsigned flags;
  };
  const Case cases[] = {{"EIO", EIO, 0},
                        {"hard failure", 0, FD_RAW_FAILURE | FD_RAW_HARDFAILURE},
                        {"failure", 0, FD_RAW_FAILURE},
                        {"interrupted", EINTR, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    for (uint8_t first : {0x46, 0x0F, 0x04}) {
      kernel.errors[first] = c.error;
      kernel.outFlags[first] = c.flags;
    }
    MotorOn();
    memset(SectorBuffer, 0xE5, 256);
    FdcReadSector(0, 0, 0, 1, 1, 16);
    EXPECT_EQ(FdcStatus, FdcTimeOut) << "no result byte came";
    EXPECT_EQ(SectorBytesTransferred, 0);
    EXPECT_EQ(SectorBuffer[0], 0xE5);
    EXPECT_EQ(machine->ReadBiosSeekStatus(), 0x00);

    FdcSeek(0, 10);
    EXPECT_EQ(FdcStatus, FdcTimeOut) << "no interrupt came";
    EXPECT_THAT(Command({0x08}), ElementsAre(0x80));
    EXPECT_EQ(machine->PortIn(Msr), 0x80) << "ready for the next command";
  }
}

TEST_F(LinuxMachine, AfterAFailureTheControllerIsResetAndTheHeadBroughtBackWhereItWas) {
  MotorOn();
  FdcSeek(0, 30);
  kernel.sent.clear();
  kernel.errors[0x46] = EIO;
  FdcReadSector(0, 30, 0, 1, 1, 16);
  EXPECT_EQ(kernel.resetsIfNeeded, 1);
  EXPECT_EQ(kernel.resets, 0) << "no reset of its own when the kernel needs none";
  ASSERT_EQ(kernel.sent.size(), 4u);
  EXPECT_EQ(kernel.sent[1], (SentCommand{{0x07, 0x00}, Intr, 0, 0}));
  EXPECT_EQ(kernel.sent[2], (SentCommand{{0x0F, 0x00, 30}, Intr, 0, 0}));
  EXPECT_EQ(kernel.sent[3].bytes, (std::vector<uint8_t>{0x04, 0x00})) << "the driver goes on";

  // A head that stood beyond the 77 steps of one recalibrate gets a second.
  kernel.sent.clear();
  kernel.recalibrateStatus = {0x70, 0x20};
  FdcReadSector(0, 30, 0, 1, 1, 16);
  ASSERT_EQ(kernel.sent.size(), 5u);
  EXPECT_EQ(kernel.sent[2].bytes, (std::vector<uint8_t>{0x07, 0x00}));
  EXPECT_EQ(kernel.sent[3].bytes, (std::vector<uint8_t>{0x0F, 0x00, 30}));

  // When the kernel cannot even reset the controller, nothing more is tried.
  kernel.sent.clear();
  kernel.resetError = EIO;
  FdcReadSector(0, 30, 0, 1, 1, 16);
  EXPECT_EQ(kernel.sent.size(), 2u);
}

TEST_F(LinuxMachine, CommandsBeyondTheDriversNeverReachTheDrive) {
  MotorOn();
  // WRITE DATA, WRITE DELETED DATA, FORMAT TRACK, READ TRACK, READ DELETED DATA, a scan,
  // a byte of no command.
  for (uint8_t first : {0x45, 0xC5, 0x49, 0x4D, 0x42, 0x4C, 0x51, 0x1F}) {
    SCOPED_TRACE(first);
    EXPECT_THAT(Command({first}), ElementsAre(0x80));
  }
  EXPECT_THAT(kernel.sent, IsEmpty());
}

TEST_F(LinuxMachine, AReadWhoseDmaIsNotAimedAtTheBufferOverrunsWithoutReachingTheDrive) {
  MotorOn();
  // The 8237 programmed for page 2, where the buffer is not.
  for (auto [port, value] : std::vector<std::pair<uint16_t, uint8_t>>{{0x0A, 0x06},
                                                                      {0x0C, 0},
                                                                      {0x0B, 0x46},
                                                                      {0x04, 0},
                                                                      {0x04, 0},
                                                                      {0x81, 2},
                                                                      {0x05, 0xFF},
                                                                      {0x05, 0x00},
                                                                      {0x0A, 0x02}}) {
    machine->PortOut(port, value);
  }
  EXPECT_THAT(Command({0x46, 0x04, 0, 0, 1, 1, 16, 0x0E, 0xFF}),
              ElementsAre(0x44, 0x10, 0x00, 0, 0, 1, 1));
  EXPECT_EQ(machine->ReadBiosSeekStatus(), 0x80);
  EXPECT_THAT(kernel.sent, IsEmpty());
}

TEST_F(LinuxMachine, TheDriversDriveNumberIsTheDeviceOfThatDrive) {
  // Drive A: is the controller's second drive (/dev/fd1); B: has no device.
  Bind(FloppyDrive{&kernel, 1}, FloppyDrive{});
  MotorOn();
  Command({0x0F, 0x00, 5});
  EXPECT_THAT(kernel.sent, ElementsAre(SentCommand{{0x0F, 0x01, 0x05}, Intr, 0, 0}));
  EXPECT_THAT(Command({0x08}), ElementsAre(0x20, 5)) << "told as drive 0";
  FdcReadSector(4, 5, 0, 1, 1, 16);
  EXPECT_EQ(ResultBytes[upd765::RESULT_ST0], 0x04);
  EXPECT_EQ(DriveStatus3, 0x2C);

  kernel.sent.clear();
  FdcMotorOn(1);  // stops A:'s motor
  EXPECT_THAT(kernel.sent,
              ElementsAre(SentCommand{{0x04, 0x01}, NoMotor | FD_RAW_NO_MOTOR_AFTER, 0, 0}));
  kernel.sent.clear();
  FdcSeek(1, 5);
  EXPECT_EQ(FdcStatus, FdcTimeOut) << "no drive B: answers";
  EXPECT_THAT(kernel.sent, IsEmpty());
}

}  // namespace
}  // namespace linuxfd::testing
