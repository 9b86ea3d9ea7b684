// The Intel 8237 DMA controller of the PC (the first one: 8-bit channels 0..3 at
// ports 0x00..0x0F) with the page registers that supply address bits 23..16
// (0x87, 0x83, 0x81, 0x82 for channels 0..3). A channel answers its device's
// DREQ only when it is unmasked and the controller is enabled; the 16-bit
// address counter wraps inside its 64 KiB page, because the page register is a
// separate latch the 8237 knows nothing of.
//
// The 8237 moves no byte itself: on each DACK it puts an address on the bus
// and strobes the memory, which is the board's. Every machine that plays a
// PC's floppy DMA (the emulated PC, the one over the Linux floppy driver) uses
// this one model of the channel.
#pragma once

#include <stdint.h>

namespace board {

class Dma8237 {
 public:
  // Mode register fields.
  enum : uint8_t {
    MODE_TRANSFER_MASK = 0x0C,
    MODE_VERIFY = 0x00,
    MODE_WRITE = 0x04,  // device to memory
    MODE_READ = 0x08,   // memory to device
    MODE_AUTOINIT = 0x10,
    MODE_DECREMENT = 0x20,
  };
  // Command register: bit 2 disables the whole controller.
  enum : uint8_t { COMMAND_DISABLE = 0x04 };

  Dma8237();

  // Registers, by port number 0x00..0x0F and the page register of a channel.
  uint8_t register_r(uint8_t port);
  void register_w(uint8_t port, uint8_t value);
  uint8_t page_r(int channel) const { return channels_[channel].page; }
  void page_w(int channel, uint8_t value) { channels_[channel].page = value; }

  // One DREQ of the device on `channel`. False when the channel does not answer
  // (no DACK). Otherwise `address` is the physical address the cycle reaches and
  // `toMemory` whether it writes the device's byte there (a write transfer; a
  // read or verify transfer acknowledges the device and writes nothing);
  // `terminalCount` tells that this was the last byte: the count went from 0 to
  // 0xFFFF and TC was pulsed.
  bool Acknowledge(int channel, uint32_t& address, bool& toMemory, bool& terminalCount);

  // For the machine's own inspection.
  bool Masked(int channel) const { return (mask_ >> channel) & 1; }
  uint16_t CurrentAddress(int channel) const { return channels_[channel].currentAddress; }
  uint16_t CurrentCount(int channel) const { return channels_[channel].currentCount; }
  uint8_t Mode(int channel) const { return channels_[channel].mode; }
  bool Enabled() const { return (command_ & COMMAND_DISABLE) == 0; }

 private:
  struct Channel {
    uint16_t baseAddress = 0, currentAddress = 0;
    uint16_t baseCount = 0, currentCount = 0;
    uint8_t mode = 0;
    uint8_t page = 0;
  };
  void MasterClear();
  uint8_t ReadWord(uint16_t word);
  void WriteWord(uint16_t& base, uint16_t& current, uint8_t value);

  Channel channels_[4];
  uint8_t command_ = 0;
  uint8_t status_ = 0;  // bits 3..0: TC reached, bits 7..4: requests
  uint8_t mask_ = 0x0F;
  bool flipFlopHigh_ = false;  // the byte pointer flip-flop: next access is the high byte
};

}  // namespace board
