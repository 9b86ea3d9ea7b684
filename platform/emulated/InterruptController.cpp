#include "platform/emulated/InterruptController.h"

namespace emulated {

void InterruptController::SetLine(int irq, bool level) {
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  bool wasHigh = lines_ & bit;
  if (level)
    lines_ |= bit;
  else
    lines_ &= static_cast<uint8_t>(~bit);
  if (level && !wasHigh) {
    requests_ |= bit;
    Deliver();
  }
}

void InterruptController::imr_w(uint8_t value) {
  mask_ = value;
  Deliver();
}

void InterruptController::ocw_w(uint8_t value) {
  if ((value & 0xE0) == 0x20) {
    for (int irq = 0; irq < 8; ++irq)
      if (inService_ & (1u << irq)) {
        inService_ &= static_cast<uint8_t>(~(1u << irq));
        break;
      }
    Deliver();
  }
}

void InterruptController::SetProcessorInterruptFlag(bool enabled) {
  interruptFlag_ = enabled;
  Deliver();
}

void InterruptController::Deliver() {
  if (delivering_) return;
  delivering_ = true;
  while (interruptFlag_) {
    uint8_t pending = requests_ & static_cast<uint8_t>(~mask_);
    if (!pending) break;
    int irq = 0;
    while (!(pending & (1u << irq))) ++irq;
    // A request of lower priority waits behind one in service.
    if (inService_ && (inService_ & ((1u << (irq + 1)) - 1))) break;
    requests_ &= static_cast<uint8_t>(~(1u << irq));
    inService_ |= static_cast<uint8_t>(1u << irq);
    if (serviceRoutine)
      serviceRoutine(irq);
    else
      inService_ &= static_cast<uint8_t>(~(1u << irq));
  }
  delivering_ = false;
}

}  // namespace emulated
