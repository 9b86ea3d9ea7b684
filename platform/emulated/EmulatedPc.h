// An emulated IBM PC floppy subsystem: the uPD765 controller at 0x3F2..0x3F7,
// channel 2 of the 8237 DMA controller with its page register, IRQ 6 through
// the interrupt controller to the BIOS diskette interrupt handler, up to two
// drives with their disks, and a clock on which it all happens.
//
// The driver reaches it through the Machine operations; another host program
// (a CPU emulator running a real-mode build, say) can drive the same model
// through its port bus, its physical memory and its clock.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "base/Services.h"
#include "platform/emulated/Disk.h"
#include "platform/emulated/FaultScript.h"

namespace emulated {

struct EmulatedPcSettings {
  bool controllerPresent = true;  // false: nothing answers at the controller's ports
  bool realTime = false;          // delays also take their time on the host's clock
};

class EmulatedPc final : public Machine, public Timer {
 public:
  explicit EmulatedPc(const EmulatedPcSettings& settings = {});
  ~EmulatedPc();
  EmulatedPc(const EmulatedPc&) = delete;
  EmulatedPc& operator=(const EmulatedPc&) = delete;

  // Places a buffer of the host program in the modelled physical memory at a
  // real-mode address, so that a DMA transfer into that range lands in it. The
  // address chosen is the one SectorBufferAddress reports.
  void PlaceSectorBuffer(uint8_t* buffer, uint32_t size);

  // Drive 0 is A:, drive 1 is B:. A drive without a disk is not ready.
  void InsertDisk(int drive, Disk disk);
  void EjectDisk(int drive);
  // Keys pressed when the first read of a given sector on that drive starts.
  void AddKeyPresses(int drive, const std::vector<FaultScript::Key>& keys);

  // The keys the machine's keyboard holds (pressed by the fault scripts).
  bool KeyWaiting() const;
  uint8_t TakeKey();

  // Emulated time since power-on, and index pulses a drive has seen.
  uint64_t Microseconds() const;
  // When the last motor running went off (UINT64_MAX while one runs, or if
  // none ever did).
  uint64_t MotorsStoppedAt() const;
  uint32_t Revolutions(int drive) const;
  int HeadCylinder(int drive) const;  // where the head physically stands

  // Machine
  void PortOut(uint16_t port, uint8_t value) override;
  uint8_t PortIn(uint16_t port) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  uint8_t ReadBiosSeekStatus() override;
  void WriteBiosSeekStatus(uint8_t value) override;
  void Delay(uint16_t milliseconds) override;  // also the Timer's
  uint32_t Milliseconds() override;            // the emulated time since power-on
  void SectorBufferAddress(uint16_t& segment, uint16_t& offset) override;
  void StartStopwatch() override;
  bool StopwatchPassed(uint16_t milliseconds) override;
  uint32_t StopwatchMicroseconds() override;

  // The model's own interfaces, for another host program to drive it.
  class PortBus& Ports();
  class PhysicalMemory& Memory();
  class Clock& TheClock();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace emulated
