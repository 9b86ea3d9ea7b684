/*
 * Looks up handlers by exact port number and charges the clock even when none answers.
 */
#include "platform/emulated/PortBus.h"

#include <utility>

namespace emulated {

void PortBus::Claim(uint16_t port, ReadHandler read, WriteHandler write) {
  // A later claim replaces both handlers, even with empty ones.
  ports_[port] = Handlers{std::move(read), std::move(write)};
}

void PortBus::Release(uint16_t port) { ports_.erase(port); }

uint8_t PortBus::In(uint16_t port) {
  // Time moves first, so the handler sees the clock after this cycle.
  clock_.Advance(kIoCycleMicroseconds);
  uint8_t value = kIdleBus;
  auto found = ports_.find(port);
  if (found != ports_.end() && found->second.read) value = found->second.read();
  return value;
}

void PortBus::Out(uint16_t port, uint8_t value) {
  clock_.Advance(kIoCycleMicroseconds);
  auto found = ports_.find(port);
  if (found != ports_.end() && found->second.write) found->second.write(value);
}

}  // namespace emulated
