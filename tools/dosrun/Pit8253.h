// One channel of the PC's 8253/8254 interval timer, counting the 1.193182 MHz
// input clock of the machine's time: its part of the control port 0x43 (counter
// latch, read-back of status and count, a new mode), its counter port (0x40 +
// channel) and its gate. Channel 0 is the one the BIOS programs in mode 3
// (square wave) with a count of 65536 for its 18.2 Hz tick, its gate always
// high; channel 2 is the speaker's, its gate and output at port 0x61. Channel 1
// (memory refresh) is not modelled.
#pragma once

#include <stdint.h>

namespace dosrun {

class Pit8253 {
 public:
  static constexpr uint64_t kInputHz = 1193182;

  // The count and mode the BIOS leaves behind; counting started at time 0.
  explicit Pit8253(uint8_t channel = 0) : channel_(channel) {}

  // The input clocks that have passed by a moment of the machine's time.
  static uint64_t ClocksAt(uint64_t nanoseconds) { return nanoseconds * kInputHz / 1000000000; }

  void control_w(uint8_t value, uint64_t clocks);  // port 0x43
  void counter_w(uint8_t value, uint64_t clocks);  // port 0x40 + channel
  uint8_t counter_r(uint64_t clocks);              // port 0x40 + channel
  void gate_w(bool high, uint64_t clocks);
  bool OutputAt(uint64_t clocks) const;
  // The first input clock after `clocks` at which the output may be other than
  // it is at `clocks`; UINT64_MAX if it stays as it is until the channel is
  // programmed again or its gate changes.
  uint64_t OutputChangeAfter(uint64_t clocks) const;

 private:
  // Access modes of the control word's RW bits.
  static constexpr uint8_t RW_LATCH = 0, RW_LOW = 1, RW_HIGH = 2, RW_LOW_HIGH = 3;

  uint16_t CountAt(uint64_t clocks) const;
  uint64_t CountedAt(uint64_t clocks) const;
  uint8_t StatusAt(uint64_t clocks) const;
  void LatchCount(uint64_t clocks);

  uint8_t channel_;
  uint8_t mode_ = 3;
  uint8_t access_ = RW_LOW_HIGH;
  uint32_t reload_ = 65536;  // a count of 0 is 65536
  uint64_t loadedAt_ = 0;    // input clock at which the count was loaded
  bool counting_ = true;     // false between a new mode and its count
  bool nullCount_ = false;
  // The gate: a low gate holds the count. Clocks counted before the gate last
  // went high, and the clock it did.
  bool gate_ = true;
  uint64_t countedBeforeGate_ = 0;
  uint64_t gateHighAt_ = 0;

  // A control word 0x00 or a read-back freezes the count until it is read.
  bool countLatched_ = false;
  uint16_t latchedCount_ = 0;
  bool statusLatched_ = false;
  uint8_t latchedStatus_ = 0;
  bool highByteNext_ = false;  // the flip-flop of low/high accesses
  uint8_t lowWritten_ = 0;
};

}  // namespace dosrun
