// The NEC uPD765A / Intel 8272A floppy disk controller: the main status register
// and the data register through which commands go in and results come out, the
// RESET and TC pins, the INT and DRQ outputs, and the drive lines (step,
// direction, side select, ready, track 0, index, read data) of whichever drive
// the PC's select logic has put on the cable.
//
// A command passes through the chip's three phases: command (bytes in, RQM set,
// DIO clear), execution (the seek, or the search for the sector and the data
// transfer, CB set), result (bytes out, RQM and DIO set). Each step of a command
// is a state advanced by an event on the clock: the next step pulse, the next
// ID field under the head, the start and end of a data field (whose bytes a
// DMA transfer hands over whenever something could tell; in non-DMA mode each
// byte as it passes), an index pulse. READ ID ends at the first ID field.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "driver/Upd765Facts.h"
#include "platform/emulated/Clock.h"
#include "platform/emulated/Disk.h"
#include "platform/emulated/FloppyDrive.h"

namespace emulated {

class Upd765 {
 public:
  // The step rate before any SPECIFY: the slowest setting (SRT 0).
  static constexpr uint8_t kPowerOnStepRate = 0;

  struct Wiring {
    std::function<FloppyDrive*()> selectedDrive;  // null: nothing on the cable
    std::function<void(bool)> interrupt;          // the INT pin changed
    // DRQ with a byte on the data bus; true when DACK came and the byte was taken.
    std::function<bool(uint8_t)> dmaRequest;
    // Whether a DRQ now would be answered with DACK. Set, the bytes of a DMA
    // transfer are handed over when something could tell (SynchronizeTransfer)
    // rather than each at its own moment.
    std::function<bool()> dmaReady;
    // A READ DATA begins its execution phase (unit/head byte, sector number).
    std::function<void(uint8_t, uint8_t)> readDataStarts;
    // The READY input. Unset: the selected drive's ready line, as the chip's
    // own documentation has it; a board may tie it active instead.
    std::function<bool()> readyInput;
  };

  Upd765(Clock& clock, Wiring wiring);
  ~Upd765();
  Upd765(const Upd765&) = delete;
  Upd765& operator=(const Upd765&) = delete;

  // Registers.
  uint8_t msr_r() const;
  uint8_t fifo_r();
  void fifo_w(uint8_t value);

  // Pins and inputs from the PC's adapter.
  void reset_w(bool held);
  void tc_w();                      // the DMA controller's terminal count
  void SetDataRate(unsigned kbps);  // the data-rate select from the CCR
  void IndexPulse();                // from the selected drive
  void DriveReadyChanged();         // from any drive

  // Something is about to look at, or has just changed, what a DMA transfer
  // depends on (the DMA controller, the adapter's gate): the bytes due by now
  // are handed over, and the next moment the transfer can fail is set.
  void SynchronizeTransfer();

  bool InterruptLine() const { return seekInterrupt_ || resultInterrupt_; }

  // Microseconds between step pulses at the SPECIFY step rate and the current
  // data rate: 16 - SRT ms at 500 kb/s, twice that at 250 kb/s.
  uint64_t StepMicroseconds() const;

 private:
  enum class Phase { Command, Execution, Result };
  enum class ReadStep { Idle, WaitForSeeks, SearchingId, ReadingData, CheckingCrc };

  struct Unit {
    bool seeking = false;  // step pulses still going out
    // DnB of the MSR: set from the start of a seek or recalibrate until SENSE
    // INTERRUPT STATUS has taken its status. While any drive is busy the chip
    // does not start a read.
    bool busy = false;
    bool recalibrating = false;
    int targetCylinder = 0;
    int stepsGiven = 0;
    uint8_t pcn = 0;  // present cylinder number, as the controller counts it
    uint8_t headBit = 0;
    bool statusPending = false;  // waits for SENSE INTERRUPT STATUS
    uint8_t st0 = 0;
    uint64_t lastStep = 0;
    Clock::EventId stepEvent = Clock::kNoEvent;
  };

  void SetSeekInterrupt(bool on);
  void SetResultInterrupt(bool on);
  void ExecuteCommand();
  void EnterResult(std::vector<uint8_t> bytes, bool interrupt);

  // SEEK and RECALIBRATE.
  void StartSeek(int unitNumber, bool recalibrate, int cylinder);
  void SeekStep(int unitNumber);
  void EndSeek(int unitNumber, uint8_t st0);
  bool AnySeeking() const;
  bool AnyBusy() const;
  bool AnyStatusPending() const;

  // READ DATA.
  void StartRead();
  void SearchNextId();
  void IdFieldPassed(DiskSector& sector);
  void DataByte(size_t index);
  uint64_t ByteTime(size_t index) const;  // when a data byte has passed the head
  bool TransferByte(size_t index);        // false: the read ended with an overrun
  void SectorEnded();
  void EndRead(uint8_t ic, uint8_t st0Flags);
  uint8_t CommandUnitHead() const { return command_[1] & 7; }
  FloppyDrive* SelectedDrive() const;
  bool ReadyInput() const;

  Clock& clock_;
  Wiring wiring_;
  Phase phase_ = Phase::Command;
  bool inReset_ = false;
  std::vector<uint8_t> command_;
  size_t commandLength_ = 0;
  std::vector<uint8_t> result_;
  size_t resultPos_ = 0;
  bool seekInterrupt_ = false;
  bool resultInterrupt_ = false;
  bool lastInterrupt_ = false;

  // SPECIFY.
  uint8_t stepRate_ = kPowerOnStepRate;
  uint8_t headUnload_ = 0;
  uint8_t headLoad_ = 0;
  bool nonDma_ = false;
  unsigned rateKbps_ = 250;

  Unit units_[4];

  // The READ DATA in progress.
  ReadStep readStep_ = ReadStep::Idle;
  bool readId_ = false;  // READ ID rather than READ DATA
  FloppyDrive* readDrive_ = nullptr;
  DiskTrack* readTrack_ = nullptr;
  TrackLayout layout_;
  const DiskTrack* layoutOf_ = nullptr;  // the revolution layout_ was made for
  uint8_t c_ = 0, h_ = 0, r_ = 0, n_ = 0, eot_ = 0;
  uint8_t st1_ = 0, st2_ = 0;
  int indexPulses_ = 0;
  bool idSeen_ = false;
  bool terminalCount_ = false;
  SectorReading reading_;
  uint32_t sectorBytes_ = 0;
  uint64_t sectorDataStart_ = 0;
  bool transferring_ = false;      // a DMA transfer whose bytes are handed over as needed
  size_t dataIndex_ = 0;           // its next byte
  bool dataRegisterFull_ = false;  // non-DMA: a byte waits for the processor
  uint8_t dataRegister_ = 0;
  Clock::EventId readEvent_ = Clock::kNoEvent;
};

}  // namespace emulated
