// A stand-in for the kernel's floppy driver under the machine: it records every
// raw command it is handed and answers as a drive with a disk would, unless
// the test scripts an error, a failure flag or a short transfer.
#pragma once

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <map>
#include <ostream>
#include <vector>

#include "base/Services.h"
#include "platform/linuxfd/FloppyTransport.h"

namespace linuxfd::testing {

struct SentCommand {
  std::vector<uint8_t> bytes;
  unsigned flags;
  uint8_t rate;
  long length;
  friend bool operator==(const SentCommand&, const SentCommand&) = default;
  friend void PrintTo(const SentCommand& command, std::ostream* out) {
    *out << "{";
    for (uint8_t byte : command.bytes) *out << " " << std::hex << int{byte};
    *out << " } flags " << std::hex << command.flags << " rate " << int{command.rate} << " length "
         << std::dec << command.length;
  }
};

class ScriptedKernel final : public FloppyTransport {
 public:
  // --- What the test scripts ---
  DeviceNode node{true, true, FloppyMajor, 0};
  int openError = 0;
  int resetError = 0;
  std::map<uint8_t, int> errors;         // by command byte: the errno FDRAWCMD gives
  std::map<uint8_t, unsigned> outFlags;  // by command byte: FD_RAW_FAILURE, ...
  long remaining = 0;                    // bytes of a read the transfer leaves out
  uint8_t readStatus[3] = {0x00, 0x00, 0x00};
  uint8_t st3 = 0x28;
  // What READ ID finds: ST0 (without the unit bits), ST1, ST2, C, H, R, N.
  uint8_t idField[7] = {0x00, 0x00, 0x00, 0, 0, 1, 1};
  // The ST0 of the recalibrates, one after another; then normal ends.
  std::vector<uint8_t> recalibrateStatus;

  // --- What the machine did ---
  std::vector<SentCommand> sent;
  int resets = 0;
  int resetsIfNeeded = 0;

  DeviceNode Examine(const char*) override { return node; }
  int Open(const char*) override { return openError; }
  int Reset(bool always) override {
    ++(always ? resets : resetsIfNeeded);
    return resetError;
  }

  int RawCommand(floppy_raw_cmd& command) override {
    SentCommand record{std::vector<uint8_t>(command.cmd, command.cmd + command.cmd_count),
                       command.flags, command.rate,
                       (command.flags & FD_RAW_READ) ? command.length : 0};
    sent.push_back(record);
    const uint8_t first = command.cmd[0];
    if (errors.count(first) != 0) return errors[first];
    command.flags |= outFlags.count(first) != 0 ? outFlags[first] : 0;
    const uint8_t unit = command.cmd_count > 1 ? command.cmd[1] & 3 : 0;
    switch (first & 0x1F) {
      case 0x07: {  // RECALIBRATE: the kernel senses the interrupt itself
        uint8_t st0 = 0x20;
        if (!recalibrateStatus.empty()) {
          st0 = recalibrateStatus.front();
          recalibrateStatus.erase(recalibrateStatus.begin());
        }
        Reply({static_cast<uint8_t>(st0 | unit), 0}, command);
        break;
      }
      case 0x0F:  // SEEK
        Reply({static_cast<uint8_t>(0x20 | unit), command.cmd[2]}, command);
        break;
      case 0x0A:  // READ ID
        Reply({static_cast<uint8_t>(idField[0] | (command.cmd[1] & 7)), idField[1], idField[2],
               idField[3], idField[4], idField[5], idField[6]},
              command);
        break;
      case 0x04:  // SENSE DRIVE STATUS
        Reply({static_cast<uint8_t>(st3 | (command.cmd[1] & 7))}, command);
        break;
      case 0x06: {  // READ DATA: bytes that tell where in the transfer they lie
        const long moved = command.length - remaining;
        uint8_t* data = static_cast<uint8_t*>(command.data);
        for (long i = 0; i < moved; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
        command.length = remaining;
        Reply({static_cast<uint8_t>(readStatus[0] | (command.cmd[1] & 7)), readStatus[1],
               readStatus[2], command.cmd[2], command.cmd[3], command.cmd[4], command.cmd[5]},
              command);
        break;
      }
      default:
        command.reply_count = 0;
    }
    return 0;
  }

 private:
  static void Reply(std::vector<uint8_t> bytes, floppy_raw_cmd& command) {
    command.reply_count = static_cast<unsigned char>(bytes.size());
    memcpy(command.reply, bytes.data(), bytes.size());
  }
};

// Pauses that take no time, counted.
class CountingTimer final : public Timer {
 public:
  void Delay(uint16_t milliseconds) override { elapsed += milliseconds; }
  uint32_t Milliseconds() override { return static_cast<uint32_t>(elapsed); }
  unsigned long elapsed = 0;
};

}  // namespace linuxfd::testing
