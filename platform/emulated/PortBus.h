// The ISA I/O port space as the processor sees it. Each device claims its ports
// with a read and a write handler; a port nobody answers reads as an idle bus
// with pull-ups (0xFF) and swallows writes. Every access is one I/O bus cycle
// and takes about a microsecond of the machine's time, so that a program that
// polls a status register sees time pass.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>

#include "platform/emulated/Clock.h"

namespace emulated {

class PortBus {
 public:
  using ReadHandler = std::function<uint8_t()>;
  using WriteHandler = std::function<void(uint8_t)>;

  static constexpr uint8_t kIdleBus = 0xFF;
  static constexpr uint64_t kIoCycleMicroseconds = 1;

  explicit PortBus(Clock& clock) : clock_(clock) {}

  // Either handler may be empty: a write-only register reads as the idle bus.
  void Claim(uint16_t port, ReadHandler read, WriteHandler write);
  void Release(uint16_t port);

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

 private:
  struct Handlers {
    ReadHandler read;
    WriteHandler write;
  };
  Clock& clock_;
  std::map<uint16_t, Handlers> ports_;
};

}  // namespace emulated
