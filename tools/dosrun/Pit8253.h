// Channel 0 of the PC's 8253/8254 interval timer, the one the BIOS programs in
// mode 3 (square wave) with a count of 65536 for its 18.2 Hz tick: the control
// port 0x43 (counter latch, read-back of status and count, a new mode) and the
// counter port 0x40, counting the 1.193182 MHz input clock of the machine's time.
// Channels 1 and 2 (refresh and speaker) are not modelled.
#pragma once

#include <stdint.h>

namespace dosrun {

class Pit8253 {
 public:
  static constexpr uint64_t kInputHz = 1193182;

  // The count and mode the BIOS leaves behind; counting started at time 0.
  Pit8253() = default;

  // The input clocks that have passed by a moment of the machine's time.
  static uint64_t ClocksAt(uint64_t nanoseconds) { return nanoseconds * kInputHz / 1000000000; }

  void control_w(uint8_t value, uint64_t clocks);  // port 0x43
  void counter_w(uint8_t value, uint64_t clocks);  // port 0x40
  uint8_t counter_r(uint64_t clocks);              // port 0x40

 private:
  // Access modes of the control word's RW bits.
  static constexpr uint8_t RW_LATCH = 0, RW_LOW = 1, RW_HIGH = 2, RW_LOW_HIGH = 3;

  uint16_t CountAt(uint64_t clocks) const;
  bool OutputAt(uint64_t clocks) const;
  uint8_t StatusAt(uint64_t clocks) const;
  void LatchCount(uint64_t clocks);

  uint8_t mode_ = 3;
  uint8_t access_ = RW_LOW_HIGH;
  uint32_t reload_ = 65536;  // a count of 0 is 65536
  uint64_t loadedAt_ = 0;    // input clock at which the count was loaded
  bool counting_ = true;     // false between a new mode and its count
  bool nullCount_ = false;

  // A control word 0x00 or a read-back freezes the count until it is read.
  bool countLatched_ = false;
  uint16_t latchedCount_ = 0;
  bool statusLatched_ = false;
  uint8_t latchedStatus_ = 0;
  bool highByteNext_ = false;  // the flip-flop of low/high accesses
  uint8_t lowWritten_ = 0;
};

}  // namespace dosrun
