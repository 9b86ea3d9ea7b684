// The physical address space an AT's DMA page registers can reach: 16 MiB, with
// memory only where some is installed. Conventional RAM from address 0 (the BIOS
// data area lives there), and windows where a buffer of the host program stands
// in for a range of RAM. A write where nothing is installed is lost; a read
// there gives the idle bus.
#pragma once

#include <stdint.h>

#include <vector>

namespace emulated {

class PhysicalMemory {
 public:
  static constexpr uint32_t kAddressSpace = 16u << 20;

  explicit PhysicalMemory(uint32_t installedBytes = 1u << 20);

  uint8_t Read(uint32_t address) const;
  void Write(uint32_t address, uint8_t value);

  // From now on [address, address + size) is the host's buffer.
  void MapHostBuffer(uint32_t address, uint8_t* buffer, uint32_t size);

  uint32_t Installed() const { return static_cast<uint32_t>(ram_.size()); }
  // The installed RAM itself, for a processor emulator that runs code in it
  // (its windows are not in it).
  uint8_t* Ram() { return ram_.data(); }

 private:
  struct Window {
    uint32_t address;
    uint8_t* buffer;
    uint32_t size;
  };
  uint8_t* Locate(uint32_t address);
  std::vector<uint8_t> ram_;
  std::vector<Window> windows_;
};

}  // namespace emulated
