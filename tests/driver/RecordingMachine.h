// A recording stand-in for the PC under the driver: a controller that takes
// command bytes and hands over scripted result bytes, a DMA channel 2 whose
// count can be read back, and the BIOS interrupt flag. Every port write is
// kept in order, with whether interrupts were enabled at the time.
//
// Like a uPD765 it keeps an interrupt status for each recalibrate and seek that
// ends, and for each of the four drives after a reset, until SENSE INTERRUPT
// STATUS takes it (ST0 and the cylinder); asked with nothing pending it answers
// the one byte of an invalid command. The reset's interrupt reaches the BIOS
// flag when the DOR's gate opens.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include "base/Services.h"
#include "driver/FloppyController.h"
#include "driver/Upd765Facts.h"

namespace driver_test {

struct PortWrite {
  uint16_t port;
  uint8_t value;
  friend bool operator==(const PortWrite&, const PortWrite&) = default;
};

struct PortRead {
  uint16_t port;
  bool interruptsEnabled;
  size_t writesBefore;  // port writes made before this read
};

struct Pause {
  uint16_t milliseconds;
  size_t writesBefore;  // port writes made before the pause began
  friend bool operator==(const Pause&, const Pause&) = default;
};

class RecordingMachine final : public Machine {
 public:
  // --- What the test scripts ---
  // When set, the MSR reads as this function of the read's number (from 1)
  // instead of following the controller's phases.
  std::function<uint8_t(int)> msrScript;
  // The controller stops taking command bytes once it has taken this many.
  int commandBytesTaken = 1 << 30;
  // The controller hands over this many result bytes in all, then hangs.
  int resultBytesGiven = 1 << 30;
  // Whether the end of a READ DATA, READ ID, SEEK or RECALIBRATE interrupts.
  bool interrupts = true;
  // ST0, ST1, ST2, C, H, R, N that READ DATA ends with, and ST3.
  uint8_t readResult[upd765::RESULT_BYTES] = {0x00, 0x00, 0x00, 0, 0, 1, 1};
  uint8_t st3 = 0x20;
  // ST0, ST1, ST2, C, H, R, N that READ ID ends with.
  uint8_t readIdResult[upd765::RESULT_BYTES] = {0x00, 0x00, 0x00, 0, 0, 1, 1};
  // Bytes the DMA moves for a READ DATA; below zero: the whole programmed count.
  int dmaBytesMoved = -1;
  uint16_t bufferSegment = 0x1234;
  uint16_t bufferOffset = 0x0010;
  uint8_t bios = 0x00;  // 0040:003E
  // Each look at the stopwatch that finds its time not passed takes a
  // millisecond of this machine's time; the BIOS flag goes up during this one
  // (from 1); 0: never by itself.
  int flagRisesAtLook = 0;

  // --- What the driver did ---
  std::vector<PortWrite> writes;
  std::vector<bool> interruptsEnabledAtWrite;
  std::vector<PortRead> reads;  // every read but of the MSR
  std::vector<Pause> pauses;
  int looks = 0;               // at the stopwatch, in all
  int stopwatchMs = 0;         // since it was last started
  std::vector<size_t> starts;  // port writes made before each start of the stopwatch
  int msrReads = 0;
  int dataReads = 0;
  int biosWrites = 0;
  bool interruptsEnabled = true;

  // The statuses still waiting for SENSE INTERRUPT STATUS.
  size_t PendingInterruptStatuses() const { return pending_.size(); }

  std::vector<uint8_t> DataBytes() const {
    std::vector<uint8_t> bytes;
    for (const PortWrite& w : writes) {
      if (w.port == 0x3F5) bytes.push_back(w.value);
    }
    return bytes;
  }
  std::vector<uint16_t> PauseLengths() const {
    std::vector<uint16_t> lengths;
    for (const Pause& p : pauses) lengths.push_back(p.milliseconds);
    return lengths;
  }

  // --- Machine ---
  void PortOut(uint16_t port, uint8_t value) override {
    writes.push_back({port, value});
    interruptsEnabledAtWrite.push_back(interruptsEnabled);
    if (port == 0x3F5) TakeCommandByte(value);
    if (port == 0x3F2) DorWritten(value);
    if (port == 0x0C) dmaHighByteNext_ = false;
    if (port == 0x05) {
      dmaCount_ = dmaHighByteNext_ ? static_cast<uint16_t>((dmaCount_ & 0x00FF) | value << 8)
                                   : static_cast<uint16_t>((dmaCount_ & 0xFF00) | value);
      dmaHighByteNext_ = !dmaHighByteNext_;
    }
  }
  uint8_t PortIn(uint16_t port) override {
    if (port == 0x3F4) return Msr();
    reads.push_back({port, interruptsEnabled, writes.size()});
    if (port == 0x3F5) return GiveResultByte();
    if (port == 0x05) {
      const uint8_t value = dmaHighByteNext_ ? dmaCount_ >> 8 : dmaCount_ & 0xFF;
      dmaHighByteNext_ = !dmaHighByteNext_;
      return value;
    }
    return 0xFF;
  }
  void DisableInterrupts() override { interruptsEnabled = false; }
  void EnableInterrupts() override { interruptsEnabled = true; }
  uint8_t ReadBiosSeekStatus() override { return bios; }
  void WriteBiosSeekStatus(uint8_t value) override {
    bios = value;
    ++biosWrites;
  }
  void Delay(uint16_t milliseconds) override { pauses.push_back({milliseconds, writes.size()}); }
  void SectorBufferAddress(uint16_t& segment, uint16_t& offset) override {
    segment = bufferSegment;
    offset = bufferOffset;
  }
  void StartStopwatch() override {
    stopwatchMs = 0;
    starts.push_back(writes.size());
  }
  bool StopwatchPassed(uint16_t milliseconds) override {
    if (stopwatchMs >= milliseconds) return true;
    ++stopwatchMs;
    if (++looks == flagRisesAtLook) bios |= 0x80;
    return stopwatchMs >= milliseconds;
  }
  uint32_t StopwatchMicroseconds() override { return static_cast<uint32_t>(stopwatchMs) * 1000; }

 private:
  uint8_t Msr() {
    ++msrReads;
    if (msrScript) return msrScript(msrReads);
    if (resultsLeft_ > 0) return given_ < resultBytesGiven ? 0xC0 : 0x00;
    return taken_ < commandBytesTaken ? 0x80 : 0x00;
  }

  void TakeCommandByte(uint8_t value) {
    ++taken_;
    command_.push_back(value);
    // A first byte the controller does not know is a command of one byte.
    if (command_.size() < upd765::CommandLength(command_[0])) return;
    using namespace upd765;
    const uint8_t opcode = command_[0] & CMD_CODE;
    lastCommandUnit_ = command_.size() > 1 ? command_[1] : 0;
    command_.clear();
    results_.clear();
    if (opcode == CMD_READ_DATA) {
      const int moved = dmaBytesMoved < 0 ? dmaCount_ + 1 : dmaBytesMoved;
      dmaCount_ = static_cast<uint16_t>(dmaCount_ - moved);
      results_.assign(readResult, readResult + 7);
    } else if (opcode == CMD_READ_ID) {
      results_.assign(readIdResult, readIdResult + 7);
    } else if (opcode == CMD_SENSE_DRIVE_STATUS) {
      results_.push_back(st3);
    } else if (opcode == CMD_SENSE_INTERRUPT_STATUS) {
      if (pending_.empty()) {
        results_.push_back(ST0_IC_INVALID);
      } else {
        results_.assign(pending_.front().begin(), pending_.front().end());
        pending_.erase(pending_.begin());
      }
    }
    const bool seeks = opcode == CMD_RECALIBRATE || opcode == CMD_SEEK;
    if (seeks && interrupts) {
      pending_.push_back({static_cast<uint8_t>(ST0_SE | (lastCommandUnit_ & ST0_US)), 0});
    }
    const bool ends = seeks || opcode == CMD_READ_DATA || opcode == CMD_READ_ID;
    if (ends && interrupts) bios |= 0x80;
    resultsLeft_ = results_.size();
  }

  void DorWritten(uint8_t value) {
    const bool running = (value & 0x04) != 0;
    if (!running) {
      inReset_ = true;
      resetInterruptDue_ = false;
      pending_.clear();
    } else if (inReset_) {
      inReset_ = false;
      resetInterruptDue_ = true;
      for (uint8_t drive = 0; drive < 4; ++drive) {
        pending_.push_back({static_cast<uint8_t>(0xC0 | drive), 0});
      }
    }
    if (resetInterruptDue_ && (value & 0x08) != 0) {
      resetInterruptDue_ = false;
      bios |= 0x80;
    }
  }

  uint8_t GiveResultByte() {
    ++dataReads;
    if (resultsLeft_ == 0) return 0xEE;
    ++given_;
    return results_[results_.size() - resultsLeft_--];
  }

  std::vector<uint8_t> command_;
  uint8_t lastCommandUnit_ = 0;
  std::vector<std::vector<uint8_t>> pending_;
  bool inReset_ = false;
  bool resetInterruptDue_ = false;
  std::vector<uint8_t> results_;
  size_t resultsLeft_ = 0;
  int taken_ = 0;
  int given_ = 0;
  uint16_t dmaCount_ = 0;
  bool dmaHighByteNext_ = false;
};

// Binds a fresh recording machine for each test.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform platform;
    platform.machine = &machine;
    BindPlatform(platform);
    FdcStatus = 0xAA;  // no operation leaves this by accident
  }
  void TearDown() override { BindPlatform(Platform{}); }

  RecordingMachine machine;
};

}  // namespace driver_test
