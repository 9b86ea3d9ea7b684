/*
 * Models the controller's registers and the stepping of a channel, one byte per request. A driver
 * loads a channel's address and count through register_w, sets its mode and unmasks it; each
 * Acknowledge then yields one address and steps the channel until its count runs out. One
 * flip-flop serves all channels, reads and writes alike, so after an odd number of byte accesses
 * the next one hits the high byte unless port 0x0C clears it.
 */
#include "platform/board/Dma8237.h"

namespace board {

Dma8237::Dma8237() { MasterClear(); }

void Dma8237::MasterClear() {
  // A master clear (and power-on) leaves every channel masked.
  command_ = 0;
  status_ = 0;
  mask_ = 0x0F;
  flipFlopHigh_ = false;
}

uint8_t Dma8237::ReadWord(uint16_t word) {
  uint8_t value = flipFlopHigh_ ? static_cast<uint8_t>(word >> 8) : static_cast<uint8_t>(word);
  flipFlopHigh_ = !flipFlopHigh_;
  return value;
}

void Dma8237::WriteWord(uint16_t& base, uint16_t& current, uint8_t value) {
  // From a cleared flip-flop, 0x1234 goes in as 0x34, then 0x12; between the two, the register
  // holds a half-new value.
  if (flipFlopHigh_)
    base = static_cast<uint16_t>((base & 0x00FF) | (value << 8));
  else
    base = static_cast<uint16_t>((base & 0xFF00) | value);
  current = base;  // writing the base register also loads the current one
  flipFlopHigh_ = !flipFlopHigh_;
}

uint8_t Dma8237::register_r(uint8_t port) {
  port &= 0x0F;
  if (port < 8) {
    Channel& channel = channels_[port >> 1];
    return ReadWord((port & 1) ? channel.currentCount : channel.currentAddress);
  }
  if (port == 0x08) {
    uint8_t value = status_;
    status_ &= 0xF0;  // reading the status register clears the TC bits
    return value;
  }
  return 0xFF;  // the temporary register and the write-only ones
}

void Dma8237::register_w(uint8_t port, uint8_t value) {
  port &= 0x0F;
  if (port < 8) {
    Channel& channel = channels_[port >> 1];
    if (port & 1)
      WriteWord(channel.baseCount, channel.currentCount, value);
    else
      WriteWord(channel.baseAddress, channel.currentAddress, value);
    return;
  }
  switch (port) {
    case 0x08:
      command_ = value;
      break;
    case 0x09:
      break;  // software requests: no memory-to-memory on the PC
    case 0x0A:
      if (value & 0x04)
        mask_ |= static_cast<uint8_t>(1u << (value & 3));
      else
        mask_ &= static_cast<uint8_t>(~(1u << (value & 3)));
      break;
    case 0x0B:
      channels_[value & 3].mode = value;
      break;
    case 0x0C:
      flipFlopHigh_ = false;
      break;
    case 0x0D:
      MasterClear();
      break;
    case 0x0E:
      mask_ = 0;
      break;
    case 0x0F:
      mask_ = value & 0x0F;
      break;
    default:
      break;
  }
}

bool Dma8237::Acknowledge(int channelNumber, uint32_t& address, bool& toMemory,
                          bool& terminalCount) {
  terminalCount = false;
  toMemory = false;
  if (!Enabled() || Masked(channelNumber)) return false;
  Channel& channel = channels_[channelNumber];
  // The page is joined on, never carried into: page 0x02 with address 0xFFFF gives 0x2FFFF, and an
  // incrementing channel goes to 0x20000 next.
  address = (static_cast<uint32_t>(channel.page) << 16) | channel.currentAddress;
  toMemory = (channel.mode & MODE_TRANSFER_MASK) == MODE_WRITE;
  channel.currentAddress = static_cast<uint16_t>(
      (channel.mode & MODE_DECREMENT) ? channel.currentAddress - 1 : channel.currentAddress + 1);
  // Tested before the decrement, so a count of 511 moves 512 bytes: the last one finds 0 and
  // leaves 0xFFFF.
  if (channel.currentCount-- == 0) {
    terminalCount = true;
    status_ |= static_cast<uint8_t>(1u << channelNumber);
    if (channel.mode & MODE_AUTOINIT) {
      channel.currentAddress = channel.baseAddress;
      channel.currentCount = channel.baseCount;
    } else {
      // Without autoinit the channel masks itself, and further requests return false until it is
      // unmasked.
      mask_ |= static_cast<uint8_t>(1u << channelNumber);
    }
  }
  return true;
}

}  // namespace board
