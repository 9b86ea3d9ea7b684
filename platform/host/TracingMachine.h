// The trace of a run (DISC_TRACE): a line for every command the floppy
// controller is handed, every result it gives back, and every change of the
// digital output and data-rate registers. It wraps whichever machine the run
// uses, so that the same run shows the same trace on every machine.
#pragma once

#include <stdint.h>

#include <cstdio>

#include "base/Services.h"
#include "driver/Upd765Facts.h"

class TracingMachine final : public Machine {
 public:
  // `lost` is called once, when a line first fails to reach the log.
  TracingMachine(Machine& machine, std::FILE* log, void (*lost)() = nullptr)
      : machine_(machine), log_(log), lost_(lost) {}

  // Each line from now on begins with the machine's time in microseconds, as
  // `clock` gives it.
  void StampWith(uint64_t (*clock)()) { clock_ = clock; }

  void PortOut(uint16_t port, uint8_t value) override {
    machine_.PortOut(port, value);
    if (port == upd765::PORT_DOR) {
      Stamp();
      std::fprintf(log_, "DOR %02X\n", value);
    }
    if (port == upd765::PORT_CCR) {
      Stamp();
      std::fprintf(log_, "CCR %u\n", value);
    }
    if (port == upd765::PORT_DATA) Command(value);
    CheckLog();
  }
  uint8_t PortIn(uint16_t port) override {
    const uint8_t value = machine_.PortIn(port);
    if (port == upd765::PORT_DATA) {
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
  void StartStopwatch() override { machine_.StartStopwatch(); }
  bool StopwatchPassed(uint16_t milliseconds) override {
    return machine_.StopwatchPassed(milliseconds);
  }
  uint32_t StopwatchMicroseconds() override { return machine_.StopwatchMicroseconds(); }

 private:
  // The start of a line: the machine's time, when asked for.
  void Stamp() {
    if (clock_ != nullptr) std::fprintf(log_, "%llu ", static_cast<unsigned long long>(clock_()));
  }

  void CheckLog() {
    if (lost_ == nullptr || std::ferror(log_) == 0) return;
    lost_();
    lost_ = nullptr;
  }

  void Command(uint8_t value) {
    using namespace upd765;
    bytes_[length_++] = value;
    // A byte the controller does not know is a command of its own.
    if (length_ < CommandLength(bytes_[0])) return;
    const uint8_t* b = bytes_;
    Stamp();
    switch (b[0] & CMD_CODE) {
      case CMD_SPECIFY:
        std::fprintf(log_, "SPECIFY %02X %02X\n", b[1], b[2]);
        break;
      case CMD_SENSE_DRIVE_STATUS:
        std::fprintf(log_, "SENSE DRIVE STATUS %u\n", b[1]);
        ExpectResult("ST3", 1);
        break;
      case CMD_RECALIBRATE:
        std::fprintf(log_, "RECALIBRATE %u\n", b[1]);
        break;
      case CMD_SEEK:
        std::fprintf(log_, "SEEK %u %u\n", b[1], b[2]);
        break;
      case CMD_SENSE_INTERRUPT_STATUS:
        std::fprintf(log_, "SENSE INTERRUPT STATUS\n");
        ExpectResult("INTERRUPT", 2);
        break;
      case CMD_READ_DATA:
        std::fprintf(log_, "READ DATA %u %u %u %u %u %u\n", b[1], b[2], b[3], b[4], b[5], b[6]);
        ExpectResult("RESULT", 7);
        break;
      case CMD_READ_ID:
        std::fprintf(log_, "READ ID %u\n", b[1]);
        ExpectResult("ID", 7);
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
    Stamp();
    std::fprintf(log_, "%s", resultName_);
    for (int i = 0; i < resultCount_; ++i) std::fprintf(log_, " %02X", results_[i]);
    std::fprintf(log_, "\n");
    resultLength_ = 0;
  }

  Machine& machine_;
  std::FILE* log_;
  void (*lost_)();
  uint64_t (*clock_)() = nullptr;
  const char* resultName_ = "";
  int resultLength_ = 0;
  int resultCount_ = 0;
  uint8_t results_[upd765::RESULT_BYTES] = {};
  uint8_t bytes_[9] = {};
  int length_ = 0;
};
