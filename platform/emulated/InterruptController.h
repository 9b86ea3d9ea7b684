// The 8259A interrupt controller of the PC, as far as the diskette interrupt
// needs it: eight edge-triggered inputs (a rising edge latches the request),
// the mask register at port 0x21, end of interrupt at port 0x20, and delivery to
// the processor only while its interrupt flag is set. A request that comes while
// the processor has interrupts disabled waits in the request register.
#pragma once

#include <stdint.h>

#include <functional>

namespace emulated {

class InterruptController {
 public:
  // The BIOS leaves the timer, keyboard and diskette interrupts unmasked.
  InterruptController() = default;

  void SetLine(int irq, bool level);  // the wire from a device

  uint8_t imr_r() const { return mask_; }
  void imr_w(uint8_t value);
  void ocw_w(uint8_t value);  // 0x20: non-specific end of interrupt

  void SetProcessorInterruptFlag(bool enabled);
  bool ProcessorInterruptFlag() const { return interruptFlag_; }

  // The interrupt service routines, by IRQ number; each runs when the processor
  // takes its interrupt and must end with an end of interrupt.
  std::function<void(int irq)> serviceRoutine;

  uint8_t Requests() const { return requests_; }

 private:
  void Deliver();

  uint8_t lines_ = 0;
  uint8_t requests_ = 0;
  uint8_t inService_ = 0;
  uint8_t mask_ = 0xBC;  // IRQ 0, 1 and 6 open
  bool interruptFlag_ = true;
  bool delivering_ = false;
};

}  // namespace emulated
