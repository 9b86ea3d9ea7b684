// The kernel's floppy driver as it handles raw commands, played over the
// emulated PC: it sets the data rate and the drive's motor, programs the DMA
// channel for a read into a buffer of its own, hands over the command bytes,
// waits for the interrupt, takes the result and, after a seek or recalibrate,
// senses the interrupt itself; a reset is followed by its four senses. So the
// machine above it can be checked against the same controller model the
// programs run on directly.
#pragma once

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "platform/emulated/EmulatedPc.h"
#include "platform/linuxfd/FloppyTransport.h"

namespace linuxfd::testing {

class KernelOverEmulatedPc final : public FloppyTransport {
 public:
  KernelOverEmulatedPc(emulated::EmulatedPc& pc, uint8_t unit) : pc_(pc), unit_(unit) {
    pc_.PlaceSectorBuffer(dmaBuffer_, sizeof dmaBuffer_);
  }

  DeviceNode Examine(const char*) override { return {true, true, FloppyMajor, unit_}; }
  int Open(const char*) override { return 0; }

  int Reset(bool always) override {
    if (!always) return 0;
    pc_.PortOut(0x3F2, static_cast<uint8_t>(motors_ | 0x08 | unit_));
    pc_.PortOut(0x3F2, Dor());
    if (!WaitForInterrupt()) return EIO;
    for (int drive = 0; drive < 4; ++drive) {
      uint8_t reply[16];
      if (!Send(0x08) || Results(reply) != 2) return EIO;
    }
    return 0;
  }

  int RawCommand(floppy_raw_cmd& command) override {
    pc_.PortOut(0x3F7, command.rate & 3);
    const uint8_t motor = static_cast<uint8_t>(0x10 << unit_);
    motors_ = (command.flags & FD_RAW_NO_MOTOR) ? motors_ & ~motor : motors_ | motor;
    pc_.PortOut(0x3F2, Dor());
    const bool read = command.flags & FD_RAW_READ;
    const uint16_t countMinusOne = static_cast<uint16_t>(command.length - 1);
    if (read) ProgramDma(countMinusOne);
    for (int i = 0; i < command.cmd_count; ++i)
      if (!Send(command.cmd[i])) return Failed(command);
    if (command.flags & FD_RAW_INTR) {
      if (!WaitForInterrupt()) return Failed(command);
    }
    int count = Results(command.reply);
    if ((command.flags & FD_RAW_INTR) && count == 0) {
      if (!Send(0x08)) return Failed(command);
      count = Results(command.reply);
    }
    command.reply_count = static_cast<unsigned char>(count);
    if (read) {
      pc_.PortOut(0x0C, 0);
      const uint16_t left = static_cast<uint16_t>(pc_.PortIn(0x05) | pc_.PortIn(0x05) << 8);
      const long remaining = static_cast<uint16_t>(left + 1);
      memcpy(command.data, dmaBuffer_, static_cast<size_t>(command.length - remaining));
      command.length = remaining;
    }
    if (command.flags & FD_RAW_NO_MOTOR_AFTER) {
      motors_ = static_cast<uint8_t>(motors_ & ~motor);
      pc_.PortOut(0x3F2, Dor());
    }
    return 0;
  }

 private:
  uint8_t Dor() const { return static_cast<uint8_t>(motors_ | 0x0C | unit_); }

  int Failed(floppy_raw_cmd& command) {
    command.flags |= FD_RAW_FAILURE | FD_RAW_HARDFAILURE;
    return EIO;
  }

  bool Send(uint8_t byte) {
    for (int polls = 0; polls < 1000; ++polls)
      if ((pc_.PortIn(0x3F4) & 0xC0) == 0x80) {
        pc_.PortOut(0x3F5, byte);
        return true;
      }
    return false;
  }

  int Results(unsigned char* reply) {
    int count = 0;
    while ((pc_.PortIn(0x3F4) & 0xC0) == 0xC0 && count < 16) reply[count++] = pc_.PortIn(0x3F5);
    return count;
  }

  // The kernel's own time-out for a command is a few seconds.
  bool WaitForInterrupt() {
    for (int ms = 0; ms < 3000; ++ms) {
      if (pc_.ReadBiosSeekStatus() & 0x80) {
        pc_.WriteBiosSeekStatus(pc_.ReadBiosSeekStatus() & 0x7F);
        return true;
      }
      pc_.Delay(1);
    }
    return false;
  }

  void ProgramDma(uint16_t countMinusOne) {
    uint16_t segment = 0, offset = 0;
    pc_.SectorBufferAddress(segment, offset);
    const uint32_t physical = (uint32_t{segment} << 4) + offset;
    pc_.PortOut(0x0A, 0x06);
    pc_.PortOut(0x0C, 0x00);
    pc_.PortOut(0x0B, 0x46);
    pc_.PortOut(0x04, physical & 0xFF);
    pc_.PortOut(0x04, (physical >> 8) & 0xFF);
    pc_.PortOut(0x81, static_cast<uint8_t>(physical >> 16));
    pc_.PortOut(0x05, countMinusOne & 0xFF);
    pc_.PortOut(0x05, countMinusOne >> 8);
    pc_.PortOut(0x0A, 0x02);
  }

  emulated::EmulatedPc& pc_;
  uint8_t unit_;
  uint8_t motors_ = 0;
  uint8_t dmaBuffer_[8192] = {};
};

}  // namespace linuxfd::testing
