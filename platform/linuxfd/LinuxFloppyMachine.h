// The PC the driver is written against, played over the Linux floppy driver's
// raw commands: the driver's port traffic becomes FDRAWCMD requests on the
// drives' device nodes, and what the kernel hands back becomes the controller's
// phases, result bytes and interrupts, the 8237's count and the BIOS flag.
//
// The kernel owns the real controller. It senses the interrupts of seeks and
// recalibrates itself, sets the data rate before each command, keeps the
// motor running for a few seconds after the last one and resets the
// controller after a failure; this machine keeps what the kernel reported and
// hands it to the driver when the driver asks the way it would ask a uPD765.
// Only the commands the driver needs are let through (SPECIFY, SENSE DRIVE
// STATUS, RECALIBRATE, SEEK, READ DATA, READ ID); SENSE INTERRUPT STATUS is answered
// here, and anything else gets the controller's invalid-command answer without
// reaching the drive, so nothing can ever write to a disk.
#pragma once

#include <linux/fd.h>
#include <stdint.h>

#include "base/Services.h"
#include "driver/Upd765Facts.h"
#include "platform/board/Dma8237.h"
#include "platform/linuxfd/FloppyTransport.h"

namespace linuxfd {

// One drive of the program (A: or B:): its device and the drive the kernel
// knows it as (minor bits 1..0 of the node: /dev/fd1 is unit 1).
struct FloppyDrive {
  FloppyTransport* transport = nullptr;  // null: no drive there
  uint8_t unit = 0;
};

class LinuxFloppyMachine final : public Machine {
 public:
  // `timer` makes the driver's pauses (on a host: real time).
  LinuxFloppyMachine(const FloppyDrive& driveA, const FloppyDrive& driveB, Timer& timer);

  // The driver's DMA buffer: transfers that the 8237 programming aims at it
  // land in it. SectorBufferAddress reports where it lies.
  void PlaceSectorBuffer(uint8_t* buffer, uint32_t size);

  void PortOut(uint16_t port, uint8_t value) override;
  uint8_t PortIn(uint16_t port) override;
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}
  uint8_t ReadBiosSeekStatus() override { return biosSeekStatus_; }
  void WriteBiosSeekStatus(uint8_t value) override { biosSeekStatus_ = value; }
  void Delay(uint16_t milliseconds) override { timer_.Delay(milliseconds); }
  void SectorBufferAddress(uint16_t& segment, uint16_t& offset) override;
  // On the host's clock: the kernel has ended each command by the time the
  // driver looks, and a look that finds no end waits a millisecond.
  void StartStopwatch() override { stopwatchStart_ = timer_.Milliseconds(); }
  bool StopwatchPassed(uint16_t milliseconds) override {
    if (timer_.Milliseconds() - stopwatchStart_ >= milliseconds) return true;
    timer_.Delay(1);
    return timer_.Milliseconds() - stopwatchStart_ >= milliseconds;
  }
  uint32_t StopwatchMicroseconds() override {
    return (timer_.Milliseconds() - stopwatchStart_) * 1000;
  }

 private:
  struct Sense {
    uint8_t st0;
    uint8_t cylinder;
  };

  void WriteDor(uint8_t value);
  void WriteData(uint8_t value);
  uint8_t ReadData();
  uint8_t Msr() const;

  void Execute();
  void SenseInterruptStatus();
  void ReadSector(const FloppyDrive& drive);
  void ReadId(const FloppyDrive& drive);
  bool Send(const FloppyDrive& drive, floppy_raw_cmd& command, unsigned flags);
  bool Carry(const FloppyDrive& drive, floppy_raw_cmd& command);
  void Recover(const FloppyDrive& drive);
  int NumberOf(const FloppyDrive& drive) const { return &drive == &drives_[0] ? 0 : 1; }
  void SwitchMotor(int number, bool on);
  const FloppyDrive* DriveOfUnit(uint8_t unitHead) const;
  void Answer(const uint8_t* bytes, int count);
  void RaiseInterrupt();
  void UpdateIrq();

  FloppyDrive drives_[2];
  Timer& timer_;
  uint32_t stopwatchStart_ = 0;
  uint8_t* buffer_ = nullptr;
  uint32_t bufferSize_ = 0;

  // The adapter: its DOR (as the BIOS leaves it: running, gate open) and the
  // data rate the CCR chose for the commands that follow.
  uint8_t dor_ = 0x0C;
  uint8_t rate_ = 0;
  bool heldInReset_ = false;
  bool resetDone_ = false;  // the kernel reset the controller

  // The controller as the driver sees it.
  uint8_t command_[9] = {};
  int commandLength_ = 0;
  uint8_t result_[FD_RAW_REPLY_SIZE] = {};
  int resultCount_ = 0;
  int resultNext_ = 0;
  Sense senses_[4] = {};  // interrupt statuses not yet sensed, oldest first
  int sensesPending_ = 0;
  uint8_t seekingUnits_ = 0;    // the MSR's drive-busy bits
  int cylinder_[2] = {-1, -1};  // where each head was last reported, -1 unknown
  bool interruptLine_ = false;
  bool irq6_ = false;
  uint8_t biosSeekStatus_ = 0;

  // The 8237 with the page registers, and the kernel's transfer on its way
  // through channel 2 into the buffer.
  board::Dma8237 dma_;
  uint8_t transfer_[8192] = {};
};

}  // namespace linuxfd
