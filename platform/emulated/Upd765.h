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
// ID field or data byte under the head, an index pulse.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "platform/emulated/Clock.h"
#include "platform/emulated/Disk.h"
#include "platform/emulated/FloppyDrive.h"

namespace emulated {

class Upd765 {
 public:
  // Main status register.
  enum : uint8_t {
    MSR_D0B = 0x01,  // drive 0 is seeking
    MSR_D1B = 0x02,
    MSR_D2B = 0x04,
    MSR_D3B = 0x08,
    MSR_CB = 0x10,   // a command is in progress
    MSR_NDM = 0x20,  // execution phase in non-DMA mode
    MSR_DIO = 0x40,  // the data register is to be read
    MSR_RQM = 0x80,  // the data register is ready
  };
  // Status register 0.
  enum : uint8_t {
    ST0_IC_NORMAL = 0x00,
    ST0_IC_ABNORMAL = 0x40,
    ST0_IC_INVALID = 0x80,
    ST0_IC_READY_CHANGED = 0xC0,
    ST0_SE = 0x20,  // seek end
    ST0_EC = 0x10,  // equipment check: track 0 not reached
    ST0_NR = 0x08,  // not ready
    ST0_HD = 0x04,  // head address
  };
  // Status register 1.
  enum : uint8_t {
    ST1_EN = 0x80,  // end of cylinder
    ST1_DE = 0x20,  // data error (CRC)
    ST1_OR = 0x10,  // overrun
    ST1_ND = 0x04,  // no data
    ST1_NW = 0x02,  // not writable
    ST1_MA = 0x01,  // missing address mark
  };
  // Status register 2.
  enum : uint8_t {
    ST2_CM = 0x40,  // control mark: deleted data
    ST2_DD = 0x20,  // data error in the data field
    ST2_WC = 0x10,  // wrong cylinder
    ST2_SH = 0x08,
    ST2_SN = 0x04,
    ST2_BC = 0x02,  // bad cylinder (0xFF)
    ST2_MD = 0x01,  // missing address mark in the data field
  };
  // Status register 3.
  enum : uint8_t {
    ST3_FT = 0x80,  // fault
    ST3_WP = 0x40,  // write protected
    ST3_RY = 0x20,  // ready
    ST3_T0 = 0x10,  // track 0
    ST3_TS = 0x08,  // two-sided
    ST3_HD = 0x04,  // head address
  };
  // Command codes (bits 4..0 of the first byte) and its option bits.
  enum : uint8_t {
    CMD_READ_DATA = 0x06,
    CMD_SPECIFY = 0x03,
    CMD_SENSE_DRIVE_STATUS = 0x04,
    CMD_RECALIBRATE = 0x07,
    CMD_SENSE_INTERRUPT_STATUS = 0x08,
    CMD_SEEK = 0x0F,
    CMD_MT = 0x80,
    CMD_MFM = 0x40,
    CMD_SK = 0x20,
  };

  // The data sheet's limit on the step pulses of one RECALIBRATE.
  static constexpr int kRecalibrateSteps = 77;
  // The step rate before any SPECIFY: the slowest setting (SRT 0).
  static constexpr uint8_t kPowerOnStepRate = 0;

  struct Wiring {
    std::function<FloppyDrive*()> selectedDrive;  // null: nothing on the cable
    std::function<void(bool)> interrupt;          // the INT pin changed
    // DRQ with a byte on the data bus; true when DACK came and the byte was taken.
    std::function<bool(uint8_t)> dmaRequest;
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

  bool InterruptLine() const { return seekInterrupt_ || resultInterrupt_; }
  unsigned DataRate() const { return rateKbps_; }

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
  void IdFieldPassed(size_t index);
  void DataByte(size_t index);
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
  FloppyDrive* readDrive_ = nullptr;
  DiskTrack* readTrack_ = nullptr;
  TrackLayout layout_;
  uint8_t c_ = 0, h_ = 0, r_ = 0, n_ = 0, eot_ = 0;
  uint8_t st1_ = 0, st2_ = 0;
  int indexPulses_ = 0;
  bool idSeen_ = false;
  bool terminalCount_ = false;
  size_t sectorIndex_ = 0;
  SectorReading reading_;
  uint32_t sectorBytes_ = 0;
  uint64_t sectorDataStart_ = 0;
  bool dataRegisterFull_ = false;  // non-DMA: a byte waits for the processor
  uint8_t dataRegister_ = 0;
  Clock::EventId readEvent_ = Clock::kNoEvent;
};

}  // namespace emulated
