#include "platform/emulated/EmulatedPc.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "platform/board/Dma8237.h"
#include "platform/emulated/Clock.h"
#include "platform/emulated/FloppyDrive.h"
#include "platform/emulated/InterruptController.h"
#include "platform/emulated/PhysicalMemory.h"
#include "platform/emulated/PortBus.h"
#include "platform/emulated/Upd765.h"

namespace emulated {

namespace {

using namespace upd765;

constexpr int kDisketteIrq = 6;
constexpr int kDisketteDmaChannel = 2;
// The diskette seek status byte of the BIOS data area, 0040:003E, where the
// BIOS diskette interrupt handler sets BiosInterruptFlag.
constexpr uint32_t kBiosSeekStatus = 0x43E;
// The driver's DMA buffer: 0x1000:0x0000, physical 0x10000, the start of page 1,
// so that even the largest sector (8 KiB) stays inside one 64 KiB page.
constexpr uint16_t kBufferSegment = 0x1000, kBufferOffset = 0x0000;
constexpr uint32_t kBufferPhysical = (uint32_t{kBufferSegment} << 4) + kBufferOffset;
// The data rates the CCR selects, by its bits 1..0, as an 82077-class
// controller (every AT-compatible PC since the 1990s) makes of them: code 3 is
// 1 Mb/s there (older AT controllers take it for 250 kb/s or reject it; none
// reads 125 kb/s).
constexpr unsigned kRatesKbps[4] = {500, 300, 250, 1000};
constexpr int kDrives = 2;

}  // namespace

struct EmulatedPc::Parts {
  explicit Parts(const EmulatedPcSettings& chosen)
      : settings(chosen),
        bus(clock),
        drive0(clock),
        drive1(clock),
        fdc(clock,
            Upd765::Wiring{
                [this] { return SelectedDrive(); }, [this](bool) { UpdateIrq6(); },
                [this](uint8_t byte) { return DmaRequest(byte); },
                [this] {
                  return (dor & DOR_DMA_INT_ENABLE) && dma.Enabled() &&
                         !dma.Masked(kDisketteDmaChannel);
                },
                [this](uint8_t unitHead, uint8_t sector) { ReadDataStarts(unitHead, sector); },
                // The IBM adapters tie the controller's READY input active: the
                // drives' ready lines go nowhere, so an empty drive, or one whose
                // motor is off, is never "not ready" to the controller.
                [] { return true; }}) {}

  FloppyDrive& Drive(int number) { return number == 0 ? drive0 : drive1; }

  // The select bits of the DOR choose the drive on the cable, and the adapter
  // gates each drive's select line with its motor bit: a drive whose motor is
  // off is not selected at all. This adapter has no drives 2 and 3.
  FloppyDrive* SelectedDrive() {
    int number = dor & DOR_SELECT;
    if (number >= kDrives || !(dor & (DOR_MOTOR_A << number))) return nullptr;
    return &Drive(number);
  }

  // The controller's INT reaches IRQ 6 only through the DOR's gate.
  void UpdateIrq6() {
    pic.SetLine(kDisketteIrq, fdc.InterruptLine() && (dor & DOR_DMA_INT_ENABLE));
  }

  // DRQ goes to channel 2 through the same gate; the terminal count the channel
  // reaches on its last byte goes back to the controller's TC pin.
  bool DmaRequest(uint8_t byte) {
    if (!(dor & DOR_DMA_INT_ENABLE)) return false;
    uint32_t address = 0;
    bool toMemory = false;
    bool terminalCount = false;
    if (!dma.Acknowledge(kDisketteDmaChannel, address, toMemory, terminalCount)) return false;
    if (toMemory) memory.Write(address, byte);
    if (terminalCount) fdc.tc_w();
    return true;
  }

  void ReadDataStarts(uint8_t unitHead, uint8_t sector) {
    int number = dor & DOR_SELECT;
    if (number >= kDrives) return;
    int cylinder = Drive(number).Cylinder();
    int side = (unitHead >> 2) & 1;
    std::vector<FaultScript::Key>& pending = keys[number];
    for (auto key = pending.begin(); key != pending.end(); ++key)
      if (key->cylinder == cylinder && key->side == side && key->sector == sector) {
        keyboard.push_back(key->code);
        pending.erase(key);
        return;
      }
  }

  void dor_w(uint8_t value) {
    fdc.SynchronizeTransfer();
    const uint8_t before = dor;
    dor = value;
    const uint8_t motors = DOR_MOTOR_A | DOR_MOTOR_A << 1 | DOR_MOTOR_A << 2 | DOR_MOTOR_A << 3;
    if ((before & motors) != 0 && (value & motors) == 0) motorsStoppedAt = clock.Now();
    if ((value & motors) != 0) motorsStoppedAt = UINT64_MAX;
    drive0.SetMotor(value & DOR_MOTOR_A);
    drive1.SetMotor(value & (DOR_MOTOR_A << 1));
    if ((before ^ value) & DOR_NOT_RESET) fdc.reset_w(!(value & DOR_NOT_RESET));
    UpdateIrq6();
    fdc.SynchronizeTransfer();
  }

  uint8_t dir_r() {
    FloppyDrive* drive = SelectedDrive();
    // Bits 6..0 at this port belong to the fixed disk adapter on an AT.
    return static_cast<uint8_t>((drive && drive->DiskChanged() ? DIR_DISK_CHANGE : 0) | 0x7F);
  }

  void ccr_w(uint8_t value) { fdc.SetDataRate(kRatesKbps[value & 3]); }

  void WireUp() {
    for (uint16_t port = 0x00; port <= 0x0F; ++port)
      bus.Claim(
          port,
          [this, port] {
            fdc.SynchronizeTransfer();
            return dma.register_r(static_cast<uint8_t>(port));
          },
          [this, port](uint8_t value) {
            fdc.SynchronizeTransfer();
            dma.register_w(static_cast<uint8_t>(port), value);
            fdc.SynchronizeTransfer();
          });
    const uint16_t pagePorts[4] = {0x87, 0x83, 0x81, 0x82};
    for (int channel = 0; channel < 4; ++channel)
      bus.Claim(
          pagePorts[channel], [this, channel] { return dma.page_r(channel); },
          [this, channel](uint8_t value) {
            fdc.SynchronizeTransfer();
            dma.page_w(channel, value);
          });
    bus.Claim(0x20, nullptr, [this](uint8_t value) { pic.ocw_w(value); });
    bus.Claim(
        0x21, [this] { return pic.imr_r(); }, [this](uint8_t value) { pic.imr_w(value); });

    // The BIOS diskette interrupt handler: set the flag, end the interrupt.
    pic.serviceRoutine = [this](int irq) {
      if (irq == kDisketteIrq)
        memory.Write(kBiosSeekStatus, memory.Read(kBiosSeekStatus) | BiosInterruptFlag);
      pic.ocw_w(0x20);
    };

    for (int number = 0; number < kDrives; ++number) {
      FloppyDrive& drive = Drive(number);
      drive.onIndex = [this, &drive] {
        if (SelectedDrive() == &drive) fdc.IndexPulse();
      };
      drive.onReadyChange = [this] { fdc.DriveReadyChanged(); };
    }

    if (!settings.controllerPresent) return;
    bus.Claim(PORT_DOR, nullptr, [this](uint8_t value) { dor_w(value); });
    bus.Claim(
        PORT_MSR, [this] { return fdc.msr_r(); }, nullptr);
    bus.Claim(
        PORT_DATA, [this] { return fdc.fifo_r(); }, [this](uint8_t value) { fdc.fifo_w(value); });
    bus.Claim(
        PORT_CCR, [this] { return dir_r(); }, [this](uint8_t value) { ccr_w(value); });
    // Power-on: the adapter's reset line holds the controller until the BIOS
    // writes the DOR.
    fdc.reset_w(true);
  }

  EmulatedPcSettings settings;
  Clock clock;
  PortBus bus;
  PhysicalMemory memory;
  board::Dma8237 dma;
  InterruptController pic;
  FloppyDrive drive0;
  FloppyDrive drive1;
  Upd765 fdc;
  uint8_t dor = 0;
  uint64_t motorsStoppedAt = UINT64_MAX;
  uint64_t stopwatchStart = 0;
  std::vector<FaultScript::Key> keys[kDrives];
  std::deque<uint8_t> keyboard;
};

EmulatedPc::EmulatedPc(const EmulatedPcSettings& settings) : parts_(new Parts(settings)) {
  parts_->WireUp();
}

EmulatedPc::~EmulatedPc() = default;

void EmulatedPc::PlaceSectorBuffer(uint8_t* buffer, uint32_t size) {
  parts_->memory.MapHostBuffer(kBufferPhysical, buffer, size);
}

void EmulatedPc::InsertDisk(int drive, Disk disk) {
  if (drive >= 0 && drive < kDrives) parts_->Drive(drive).InsertDisk(std::move(disk));
}

void EmulatedPc::EjectDisk(int drive) {
  if (drive >= 0 && drive < kDrives) parts_->Drive(drive).EjectDisk();
}

void EmulatedPc::AddKeyPresses(int drive, const std::vector<FaultScript::Key>& keys) {
  if (drive < 0 || drive >= kDrives) return;
  parts_->keys[drive].insert(parts_->keys[drive].end(), keys.begin(), keys.end());
}

bool EmulatedPc::KeyWaiting() const { return !parts_->keyboard.empty(); }

uint8_t EmulatedPc::TakeKey() {
  if (parts_->keyboard.empty()) return 0;
  uint8_t key = parts_->keyboard.front();
  parts_->keyboard.pop_front();
  return key;
}

uint64_t EmulatedPc::Microseconds() const { return parts_->clock.Now(); }

uint64_t EmulatedPc::MotorsStoppedAt() const { return parts_->motorsStoppedAt; }

uint32_t EmulatedPc::Revolutions(int drive) const {
  return drive >= 0 && drive < kDrives ? parts_->Drive(drive).Revolutions() : 0;
}

int EmulatedPc::HeadCylinder(int drive) const {
  return drive >= 0 && drive < kDrives ? parts_->Drive(drive).Cylinder() : 0;
}

void EmulatedPc::PortOut(uint16_t port, uint8_t value) { parts_->bus.Out(port, value); }

uint8_t EmulatedPc::PortIn(uint16_t port) { return parts_->bus.In(port); }

void EmulatedPc::DisableInterrupts() { parts_->pic.SetProcessorInterruptFlag(false); }

void EmulatedPc::EnableInterrupts() { parts_->pic.SetProcessorInterruptFlag(true); }

uint8_t EmulatedPc::ReadBiosSeekStatus() { return parts_->memory.Read(kBiosSeekStatus); }

void EmulatedPc::WriteBiosSeekStatus(uint8_t value) {
  parts_->memory.Write(kBiosSeekStatus, value);
}

uint32_t EmulatedPc::Milliseconds() { return static_cast<uint32_t>(Microseconds() / 1000); }

void EmulatedPc::Delay(uint16_t milliseconds) {
  if (!parts_->settings.realTime) {
    parts_->clock.Advance(uint64_t{milliseconds} * 1000);
    return;
  }
  // For watching a run: the machine's time keeps step with the host's.
  auto due = std::chrono::steady_clock::now();
  for (uint16_t ms = 0; ms < milliseconds; ++ms) {
    parts_->clock.Advance(1000);
    due += std::chrono::milliseconds(1);
    std::this_thread::sleep_until(due);
  }
}

void EmulatedPc::StartStopwatch() { parts_->stopwatchStart = parts_->clock.Now(); }

// The program's own steps take no time here: between two looks at the flag
// nothing can change until the machine's next event, and the clock moves on
// to it.
bool EmulatedPc::StopwatchPassed(uint16_t milliseconds) {
  Clock& clock = parts_->clock;
  const uint64_t end = parts_->stopwatchStart + uint64_t{milliseconds} * 1000;
  if (clock.Now() >= end) return true;
  const uint64_t to = std::min(clock.NextEventAt(), end);
  if (parts_->settings.realTime && to > clock.Now()) {
    std::this_thread::sleep_for(std::chrono::microseconds(to - clock.Now()));
  }
  clock.AdvanceTo(to);
  return clock.Now() >= end;
}

uint32_t EmulatedPc::StopwatchMicroseconds() {
  return static_cast<uint32_t>(parts_->clock.Now() - parts_->stopwatchStart);
}

void EmulatedPc::SectorBufferAddress(uint16_t& segment, uint16_t& offset) {
  segment = kBufferSegment;
  offset = kBufferOffset;
}

PortBus& EmulatedPc::Ports() { return parts_->bus; }

PhysicalMemory& EmulatedPc::Memory() { return parts_->memory; }

Clock& EmulatedPc::TheClock() { return parts_->clock; }

}  // namespace emulated
