#include "tools/dosrun/Pit8253.h"

#include <algorithm>

namespace dosrun {

namespace {
// Control word fields.
constexpr uint8_t CW_CHANNEL_SHIFT = 6, CW_ACCESS_SHIFT = 4, CW_MODE_SHIFT = 1;
constexpr uint8_t CW_READ_BACK = 3;  // in the channel field
// Read-back command bits: both latches are active low.
constexpr uint8_t RB_NOT_COUNT = 0x20, RB_NOT_STATUS = 0x10, RB_CHANNEL0 = 0x02;
}  // namespace

// The input clocks the counting element has counted since its count was
// loaded, on the clock after the write, with its gate high.
uint64_t Pit8253::CountedAt(uint64_t clocks) const {
  const uint64_t from = std::max(loadedAt_ + 1, gateHighAt_);
  const uint64_t sinceGate = gate_ && clocks > from ? clocks - from : 0;
  return countedBeforeGate_ + sinceGate;
}

uint16_t Pit8253::CountAt(uint64_t clocks) const {
  if (!counting_) return static_cast<uint16_t>(reload_);
  const uint64_t elapsed = CountedAt(clocks);
  switch (mode_) {
    case 3: {
      // Square wave: from an even count N the counter steps down by two, N / 2
      // clocks with the output high, then N / 2 clocks with it low.
      const uint32_t half = reload_ / 2 > 0 ? reload_ / 2 : 1;
      return static_cast<uint16_t>(reload_ - 2 * (elapsed % half));
    }
    case 0:
    case 1:
    case 4:
    case 5:
      // One-shot counts wrap round past zero and go on counting.
      return static_cast<uint16_t>(reload_ - elapsed % 65536);
    default:
      // Rate generator: N down to 1, then reloaded.
      return static_cast<uint16_t>(reload_ - elapsed % reload_);
  }
}

bool Pit8253::OutputAt(uint64_t clocks) const {
  if (!counting_) return mode_ != 0;
  const uint64_t elapsed = CountedAt(clocks);
  switch (mode_) {
    case 3: {
      const uint32_t half = reload_ / 2 > 0 ? reload_ / 2 : 1;
      return (elapsed / half) % 2 == 0;
    }
    case 0:
      return elapsed >= reload_;
    default:
      return CountAt(clocks) != 1;
  }
}

uint64_t Pit8253::OutputChangeAfter(uint64_t clocks) const {
  // Mode 0 with its count loaded: low until the count has run down, then high
  // for good. Any other mode may change at the next clock.
  if (mode_ != 0) return clocks + 1;
  if (!counting_ || !gate_) return UINT64_MAX;
  const uint64_t counted = CountedAt(clocks);
  if (counted >= reload_) return UINT64_MAX;
  const uint64_t from = std::max(loadedAt_ + 1, gateHighAt_);
  return std::max(clocks, from) + (reload_ - counted);
}

void Pit8253::gate_w(bool high, uint64_t clocks) {
  if (high == gate_) return;
  if (!high) {
    countedBeforeGate_ = CountedAt(clocks);
  } else if (mode_ == 1 || mode_ == 2 || mode_ == 3 || mode_ == 5) {
    // A rising gate starts the count afresh in these modes.
    loadedAt_ = clocks;
    countedBeforeGate_ = 0;
  }
  gate_ = high;
  gateHighAt_ = clocks;
}

uint8_t Pit8253::StatusAt(uint64_t clocks) const {
  return static_cast<uint8_t>((OutputAt(clocks) ? 0x80 : 0) | (nullCount_ ? 0x40 : 0) |
                              (access_ << CW_ACCESS_SHIFT) | (mode_ << CW_MODE_SHIFT));
}

void Pit8253::LatchCount(uint64_t clocks) {
  if (countLatched_) return;  // a second latch before the read is ignored
  countLatched_ = true;
  latchedCount_ = CountAt(clocks);
}

void Pit8253::control_w(uint8_t value, uint64_t clocks) {
  const uint8_t channel = value >> CW_CHANNEL_SHIFT;
  if (channel == CW_READ_BACK) {
    if (!(value & (RB_CHANNEL0 << channel_))) return;
    if (!(value & RB_NOT_COUNT)) LatchCount(clocks);
    if (!(value & RB_NOT_STATUS) && !statusLatched_) {
      statusLatched_ = true;
      latchedStatus_ = StatusAt(clocks);
    }
    return;
  }
  if (channel != channel_) return;
  const uint8_t access = (value >> CW_ACCESS_SHIFT) & 3;
  if (access == RW_LATCH) {
    LatchCount(clocks);
    return;
  }
  // A new mode: the counter waits for its count.
  access_ = access;
  mode_ = (value >> CW_MODE_SHIFT) & 7;
  if (mode_ > 5) mode_ -= 4;  // modes 6 and 7 are 2 and 3
  counting_ = false;
  nullCount_ = true;
  countLatched_ = false;
  statusLatched_ = false;
  highByteNext_ = false;
}

void Pit8253::counter_w(uint8_t value, uint64_t clocks) {
  uint16_t count = 0;
  if (access_ == RW_LOW) {
    count = value;
  } else if (access_ == RW_HIGH) {
    count = static_cast<uint16_t>(value << 8);
  } else if (!highByteNext_) {
    lowWritten_ = value;
    highByteNext_ = true;
    return;
  } else {
    count = static_cast<uint16_t>(lowWritten_ | (value << 8));
    highByteNext_ = false;
  }
  reload_ = count == 0 ? 65536 : count;
  if (mode_ == 3 && reload_ % 2 == 1)
    reload_ -= 1;  // an odd count behaves nearly as the even one below
  loadedAt_ = clocks;
  countedBeforeGate_ = 0;
  gateHighAt_ = clocks;
  counting_ = true;
  nullCount_ = false;
}

uint8_t Pit8253::counter_r(uint64_t clocks) {
  if (statusLatched_) {
    statusLatched_ = false;
    return latchedStatus_;
  }
  const uint16_t count = countLatched_ ? latchedCount_ : CountAt(clocks);
  uint8_t byte = 0;
  if (access_ == RW_LOW) {
    byte = static_cast<uint8_t>(count);
    countLatched_ = false;
  } else if (access_ == RW_HIGH) {
    byte = static_cast<uint8_t>(count >> 8);
    countLatched_ = false;
  } else if (!highByteNext_) {
    byte = static_cast<uint8_t>(count);
    highByteNext_ = true;
  } else {
    byte = static_cast<uint8_t>(count >> 8);
    highByteNext_ = false;
    countLatched_ = false;
  }
  return byte;
}

}  // namespace dosrun
