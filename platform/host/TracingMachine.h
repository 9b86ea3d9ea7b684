// The trace of a run (DISC_TRACE): a line for every command the floppy
// controller is handed, every result it gives back, and every change of the
// digital output and data-rate registers. It wraps whichever machine the run
// uses, so that the same run shows the same trace on every machine.
#pragma once

#include <stdint.h>

#include <cstdio>

#include "platform/Services.h"

class TracingMachine final : public Machine {
 public:
  // `lost` is called once, when a line first fails to reach the log.
  TracingMachine(Machine& machine, std::FILE* log, void (*lost)() = nullptr)
      : machine_(machine), log_(log), lost_(lost) {}

  void PortOut(uint16_t port, uint8_t value) override {
    machine_.PortOut(port, value);
    if (port == 0x3F2) std::fprintf(log_, "DOR %02X\n", value);
    if (port == 0x3F7) std::fprintf(log_, "CCR %u\n", value);
    if (port == 0x3F5) Command(value);
    CheckLog();
  }
  uint8_t PortIn(uint16_t port) override {
    const uint8_t value = machine_.PortIn(port);
    if (port == 0x3F5) {
      // A result byte read means the controller has finished with any command.
      length_ = 0;
      if (resultLength_ > 0) Result(value);
      CheckLog();
    }
    return value;
  }
  void DisableInterrupts() override { machine_.DisableInterrupts(); }
  void EnableInterrupts() override { machine_.EnableInterrupts(); }
  uint8_t ReadBiosSeekStatus() override { return machine_.ReadBiosSeekStatus(); }
  void WriteBiosSeekStatus(uint8_t value) override { machine_.WriteBiosSeekStatus(value); }
  void Delay(uint16_t milliseconds) override { machine_.Delay(milliseconds); }
  void SectorBufferAddress(uint16_t& segment, uint16_t& offset) override {
    machine_.SectorBufferAddress(segment, offset);
  }

 private:
  void CheckLog() {
    if (lost_ == nullptr || std::ferror(log_) == 0) return;
    lost_();
    lost_ = nullptr;
  }

  static int CommandLength(uint8_t first) {
    switch (first & 0x1F) {
      case 0x03:
        return 3;  // SPECIFY
      case 0x04:
        return 2;  // SENSE DRIVE STATUS
      case 0x07:
        return 2;  // RECALIBRATE
      case 0x0F:
        return 3;  // SEEK
      case 0x06:
      case 0x0C:
      case 0x05:
      case 0x09:
      case 0x02:
      case 0x11:
      case 0x19:
      case 0x1D:
        return 9;  // the data transfers
      case 0x0A:
        return 2;  // READ ID
      case 0x0D:
        return 6;  // FORMAT TRACK
      default:
        return 1;
    }
  }

  void Command(uint8_t value) {
    bytes_[length_++] = value;
    if (length_ < CommandLength(bytes_[0])) return;
    const uint8_t* b = bytes_;
    switch (b[0] & 0x1F) {
      case 0x03:
        std::fprintf(log_, "SPECIFY %02X %02X\n", b[1], b[2]);
        break;
      case 0x04:
        std::fprintf(log_, "SENSE DRIVE STATUS %u\n", b[1]);
        ExpectResult("ST3", 1);
        break;
      case 0x07:
        std::fprintf(log_, "RECALIBRATE %u\n", b[1]);
        break;
      case 0x0F:
        std::fprintf(log_, "SEEK %u %u\n", b[1], b[2]);
        break;
      case 0x08:
        std::fprintf(log_, "SENSE INTERRUPT STATUS\n");
        ExpectResult("INTERRUPT", 2);
        break;
      case 0x06:
        std::fprintf(log_, "READ DATA %u %u %u %u %u %u\n", b[1], b[2], b[3], b[4], b[5], b[6]);
        ExpectResult("RESULT", 7);
        break;
      default:
        std::fprintf(log_, "COMMAND");
        for (int i = 0; i < length_; ++i) std::fprintf(log_, " %02X", b[i]);
        std::fprintf(log_, "\n");
    }
    length_ = 0;
  }

  void ExpectResult(const char* name, int length) {
    resultName_ = name;
    resultLength_ = length;
    resultCount_ = 0;
  }

  // A result that times out stays incomplete: the next command's line shows it.
  void Result(uint8_t value) {
    results_[resultCount_++] = value;
    if (resultCount_ < resultLength_) return;
    std::fprintf(log_, "%s", resultName_);
    for (int i = 0; i < resultCount_; ++i) std::fprintf(log_, " %02X", results_[i]);
    std::fprintf(log_, "\n");
    resultLength_ = 0;
  }

  Machine& machine_;
  std::FILE* log_;
  void (*lost_)();
  const char* resultName_ = "";
  int resultLength_ = 0;
  int resultCount_ = 0;
  uint8_t results_[7] = {};
  uint8_t bytes_[9] = {};
  int length_ = 0;
};
