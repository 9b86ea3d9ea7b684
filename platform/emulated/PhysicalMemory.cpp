/*
 * Resolves reads and writes through one lookup, so both agree on which host window or RAM byte an
 * address means.
 */
#include "platform/emulated/PhysicalMemory.h"

namespace emulated {

PhysicalMemory::PhysicalMemory(uint32_t installedBytes) : ram_(installedBytes, 0) {}

uint8_t* PhysicalMemory::Locate(uint32_t address) {
  // Addresses wrap at 16 MiB: 0x1000010 becomes 0x10.
  address %= kAddressSpace;
  // Windows hide the RAM beneath; where two overlap, the first mapped wins.
  for (const Window& window : windows_)
    if (address >= window.address && address - window.address < window.size)
      return window.buffer + (address - window.address);
  if (address < ram_.size()) return &ram_[address];
  return nullptr;
}

uint8_t PhysicalMemory::Read(uint32_t address) const {
  uint8_t* cell = const_cast<PhysicalMemory*>(this)->Locate(address);
  return cell ? *cell : 0xFF;
}

void PhysicalMemory::Write(uint32_t address, uint8_t value) {
  if (uint8_t* cell = Locate(address)) *cell = value;
}

void PhysicalMemory::MapHostBuffer(uint32_t address, uint8_t* buffer, uint32_t size) {
  // The same start address replaces its window in place, keeping its rank in Locate.
  for (Window& window : windows_)
    if (window.address == address) {
      window.buffer = buffer;
      window.size = size;
      return;
    }
  windows_.push_back(Window{address, buffer, size});
}

}  // namespace emulated
