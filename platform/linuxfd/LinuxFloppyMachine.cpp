#include "platform/linuxfd/LinuxFloppyMachine.h"

#include <string.h>

namespace linuxfd {

namespace {

constexpr uint16_t PortDor = 0x3F2, PortMsr = 0x3F4, PortData = 0x3F5, PortCcr = 0x3F7;
constexpr uint16_t PortDmaAddress2 = 0x04, PortDmaCount2 = 0x05, PortDmaMask = 0x0A,
                   PortDmaMode = 0x0B, PortDmaFlipFlop = 0x0C, PortDmaPage2 = 0x81;

// DOR: motors of drives 1 and 0, the interrupt and DMA gate, the reset line
// (0 holds the controller in reset), the drive select.
constexpr uint8_t DorMotorA = 0x10, DorGate = 0x08, DorRunning = 0x04, DorSelect = 0x03;

// MSR: request for master, data towards the processor, command busy.
constexpr uint8_t MsrRqm = 0x80, MsrDio = 0x40, MsrBusy = 0x10;

// uPD765 commands, by their low five bits (READ DATA also carries MT, MF, SK).
constexpr uint8_t CmdSpecify = 0x03, CmdSenseDriveStatus = 0x04, CmdReadData = 0x06,
                  CmdRecalibrate = 0x07, CmdSenseInterruptStatus = 0x08, CmdSeek = 0x0F;
constexpr uint8_t St0InvalidCommand = 0x80, St0AbnormalEnd = 0x40, St0ReadyChange = 0xC0,
                  St0InterruptCode = 0xC0;
constexpr uint8_t St1Overrun = 0x10;

// 8237 mode bits 3..2: 01 is a write transfer, from the device into memory.
constexpr uint8_t DmaTransferType = 0x0C, DmaWriteToMemory = 0x04;

// The buffer sits at the start of page 1 (physical 0x10000), so that a whole
// 8 KiB sector stays inside one 64 KiB page as the 8237 needs.
constexpr uint16_t BufferSegment = 0x1000, BufferOffset = 0x0000;
constexpr uint32_t BufferPhysical = uint32_t{BufferSegment} << 4 | BufferOffset;

// The BIOS diskette interrupt handler's flag in 0040:003E.
constexpr uint8_t BiosInterruptFlag = 0x80;

int CommandLength(uint8_t first) {
  switch (first & 0x1F) {
    case CmdSpecify:
    case CmdSeek:
      return 3;
    case CmdSenseDriveStatus:
    case CmdRecalibrate:
      return 2;
    case CmdSenseInterruptStatus:
      return 1;
    case CmdReadData:
      return 9;
    default:
      return 0;  // not one of ours: refused at its first byte
  }
}

// The unit bits of a status byte, told as the driver's drive number.
uint8_t WithUnit(uint8_t status, uint8_t unit) {
  return static_cast<uint8_t>((status & ~3u) | (unit & 3u));
}

}  // namespace

LinuxFloppyMachine::LinuxFloppyMachine(const FloppyDrive& driveA, const FloppyDrive& driveB,
                                       Timer& timer)
    : drives_{driveA, driveB}, timer_(timer) {}

void LinuxFloppyMachine::PlaceSectorBuffer(uint8_t* buffer, uint32_t size) {
  buffer_ = buffer;
  bufferSize_ = size;
}

void LinuxFloppyMachine::SectorBufferAddress(uint16_t& segment, uint16_t& offset) {
  segment = BufferSegment;
  offset = BufferOffset;
}

void LinuxFloppyMachine::PortOut(uint16_t port, uint8_t value) {
  switch (port) {
    case PortDor:
      WriteDor(value);
      break;
    case PortData:
      WriteData(value);
      break;
    case PortCcr:
      rate_ = value & 3;
      break;
    default:
      WriteDma(port, value);
  }
}

uint8_t LinuxFloppyMachine::PortIn(uint16_t port) {
  switch (port) {
    case PortMsr:
      return Msr();
    case PortData:
      return ReadData();
    case PortDmaAddress2:
    case PortDmaCount2:
      return ReadDma(port);
    default:
      return 0xFF;  // nothing else of this PC is there
  }
}

uint8_t LinuxFloppyMachine::Msr() const {
  if (heldInReset_) return 0x00;
  if (resultNext_ < resultCount_) return MsrRqm | MsrDio | MsrBusy;
  if (commandLength_ > 0) return MsrRqm | MsrBusy;
  return static_cast<uint8_t>(MsrRqm | seekingUnits_);
}

void LinuxFloppyMachine::WriteDor(uint8_t value) {
  const uint8_t before = dor_;
  dor_ = value;
  if ((before & DorRunning) && !(value & DorRunning)) {
    // Into reset: whatever the controller was doing is gone.
    heldInReset_ = true;
    commandLength_ = resultCount_ = resultNext_ = 0;
    sensesPending_ = 0;
    seekingUnits_ = 0;
    interruptLine_ = false;
    // One controller serves both drives: either device resets it.
    FloppyTransport* device = drives_[0].transport ? drives_[0].transport : drives_[1].transport;
    resetDone_ = device != nullptr && device->Reset(true) == 0;
  } else if (heldInReset_ && (value & DorRunning)) {
    // Out of reset the controller polls the four drives and interrupts with
    // a ready change for each, to be sensed four times.
    heldInReset_ = false;
    if (resetDone_) {
      for (uint8_t unit = 0; unit < 4; ++unit) senses_[unit] = {uint8_t(St0ReadyChange | unit), 0};
      sensesPending_ = 4;
      interruptLine_ = true;
    }
  }
  for (int number = 0; number < 2; ++number) {
    const uint8_t motor = static_cast<uint8_t>(DorMotorA << number);
    if ((before ^ value) & motor) SwitchMotor(number, (value & motor) != 0);
  }
  UpdateIrq();
}

// The kernel switches a drive's motor on for every command unless told not to
// (FD_RAW_NO_MOTOR, which also switches it off), and off by itself a few
// seconds after the last command. A harmless SENSE DRIVE STATUS carries the
// DOR's motor bit to the drive at the moment the driver writes it, so that the
// driver's spin-up pause is real and a motor the driver stops really stops.
void LinuxFloppyMachine::SwitchMotor(int number, bool on) {
  const FloppyDrive& drive = drives_[number];
  if (drive.transport == nullptr) return;
  floppy_raw_cmd command;
  memset(&command, 0, sizeof command);
  command.cmd_count = 2;
  command.cmd[0] = CmdSenseDriveStatus;
  command.cmd[1] = drive.unit;
  command.rate = rate_;
  command.flags = on ? 0 : FD_RAW_NO_MOTOR | FD_RAW_NO_MOTOR_AFTER;
  Carry(drive, command);
}

void LinuxFloppyMachine::WriteData(uint8_t value) {
  if (heldInReset_ || resultNext_ < resultCount_) return;  // not listening
  command_[commandLength_++] = value;
  const int length = CommandLength(command_[0]);
  if (commandLength_ < length) return;
  Execute();
  commandLength_ = 0;
}

uint8_t LinuxFloppyMachine::ReadData() {
  if (resultNext_ >= resultCount_) return 0xFF;
  // Taking the first result byte clears the interrupt of a command that ended.
  if (resultNext_ == 0 && sensesPending_ == 0) interruptLine_ = false;
  const uint8_t value = result_[resultNext_++];
  if (resultNext_ == resultCount_) resultCount_ = resultNext_ = 0;
  UpdateIrq();
  return value;
}

void LinuxFloppyMachine::Answer(const uint8_t* bytes, int count) {
  memcpy(result_, bytes, static_cast<size_t>(count));
  resultCount_ = count;
  resultNext_ = 0;
}

const FloppyDrive* LinuxFloppyMachine::DriveOfUnit(uint8_t unitHead) const {
  const uint8_t unit = unitHead & 3;
  if (unit >= 2 || drives_[unit].transport == nullptr) return nullptr;
  return &drives_[unit];
}

bool LinuxFloppyMachine::Send(const FloppyDrive& drive, floppy_raw_cmd& command, unsigned flags) {
  if (!(dor_ & (DorMotorA << NumberOf(drive)))) flags |= FD_RAW_NO_MOTOR;
  command.flags = flags;
  command.rate = rate_;
  return Carry(drive, command);
}

namespace {

bool Failed(int error, const floppy_raw_cmd& command) {
  return error != 0 || (command.flags & (FD_RAW_FAILURE | FD_RAW_HARDFAILURE)) != 0;
}

floppy_raw_cmd HeadCommand(uint8_t opcode, uint8_t unit, uint8_t cylinder, uint8_t rate,
                           bool motor) {
  floppy_raw_cmd command;
  memset(&command, 0, sizeof command);
  command.cmd_count = opcode == CmdSeek ? 3 : 2;
  command.cmd[0] = opcode;
  command.cmd[1] = unit;
  command.cmd[2] = cylinder;
  command.rate = rate;
  command.flags = FD_RAW_INTR | (motor ? 0 : FD_RAW_NO_MOTOR);
  return command;
}

}  // namespace

// A time-out or a controller the kernel had to reset: nothing came back that
// could be trusted, and the driver sees a controller that does not answer.
bool LinuxFloppyMachine::Carry(const FloppyDrive& drive, floppy_raw_cmd& command) {
  if (Failed(drive.transport->RawCommand(command), command)) {
    Recover(drive);
    return false;
  }
  if (command.reply_count > FD_RAW_REPLY_SIZE) command.reply_count = 0;
  return true;
}

// After a failure the kernel has reset the controller, or holds a reset back
// and refuses every raw command until it is made. Either way the controller no
// longer knows where the head stands, and the driver's next seek would step
// from cylinder 0: the reset is made, and the head is brought to track 0 and
// back to where it was, so that the driver finds the drive as it left it.
void LinuxFloppyMachine::Recover(const FloppyDrive& drive) {
  if (drive.transport->Reset(false) != 0) return;
  const int number = NumberOf(drive);
  const bool motor = (dor_ & (DorMotorA << number)) != 0;
  const int cylinder = cylinder_[number];
  cylinder_[number] = -1;
  // Two recalibrates at most: one stops after 77 steps, short of track 0 on a
  // drive whose head stood further in.
  for (int tries = 0;; ++tries) {
    floppy_raw_cmd recalibrate = HeadCommand(CmdRecalibrate, drive.unit, 0, rate_, motor);
    if (Failed(drive.transport->RawCommand(recalibrate), recalibrate) ||
        recalibrate.reply_count < 2) {
      return;
    }
    if ((recalibrate.reply[0] & St0InterruptCode) == 0) break;
    if (tries == 1) return;
  }
  cylinder_[number] = 0;
  if (cylinder <= 0) return;
  floppy_raw_cmd seek =
      HeadCommand(CmdSeek, drive.unit, static_cast<uint8_t>(cylinder), rate_, motor);
  if (!Failed(drive.transport->RawCommand(seek), seek) && seek.reply_count >= 2) {
    cylinder_[number] = seek.reply[1];
  } else {
    cylinder_[number] = -1;
  }
}

void LinuxFloppyMachine::Execute() {
  const uint8_t opcode = command_[0] & 0x1F;
  const int length = CommandLength(command_[0]);
  if (length == 0) {
    const uint8_t invalid = St0InvalidCommand;
    Answer(&invalid, 1);
    return;
  }
  if (opcode == CmdSenseInterruptStatus) {
    SenseInterruptStatus();
    return;
  }

  // SPECIFY names no drive: it goes to the controller through the selected one.
  const uint8_t unitHead = opcode == CmdSpecify ? (dor_ & DorSelect) : command_[1];
  const FloppyDrive* drive = DriveOfUnit(unitHead);
  if (drive == nullptr) return;  // no drive there: nothing answers
  if (opcode == CmdReadData) {
    ReadSector(*drive);
    return;
  }

  floppy_raw_cmd command;
  memset(&command, 0, sizeof command);
  command.cmd_count = static_cast<unsigned char>(length);
  memcpy(command.cmd, command_, static_cast<size_t>(length));
  if (opcode != CmdSpecify) command.cmd[1] = WithUnit(command_[1], drive->unit);
  const bool seeks = opcode == CmdRecalibrate || opcode == CmdSeek;
  if (!Send(*drive, command, seeks ? FD_RAW_INTR : 0)) return;

  const uint8_t unit = unitHead & 3;
  if (seeks) {
    // The kernel sensed the seek's interrupt already; its ST0 and cylinder
    // wait for the driver's own SENSE INTERRUPT STATUS.
    if (command.reply_count >= 2) {
      senses_[0] = {WithUnit(command.reply[0], unit), command.reply[1]};
      cylinder_[NumberOf(*drive)] = command.reply[1];
      sensesPending_ = 1;
      seekingUnits_ = static_cast<uint8_t>(seekingUnits_ | 1u << unit);
    }
    RaiseInterrupt();
  } else if (opcode == CmdSenseDriveStatus && command.reply_count >= 1) {
    const uint8_t st3 = WithUnit(command.reply[0], unit);
    Answer(&st3, 1);
  }
}

void LinuxFloppyMachine::SenseInterruptStatus() {
  if (sensesPending_ == 0) {
    const uint8_t invalid = St0InvalidCommand;
    Answer(&invalid, 1);
    return;
  }
  const Sense sense = senses_[0];
  --sensesPending_;
  memmove(senses_, senses_ + 1, sizeof(Sense) * static_cast<size_t>(sensesPending_));
  seekingUnits_ = static_cast<uint8_t>(seekingUnits_ & ~(1u << (sense.st0 & 3)));
  if (sensesPending_ == 0) interruptLine_ = false;
  const uint8_t bytes[2] = {sense.st0, sense.cylinder};
  Answer(bytes, 2);
  UpdateIrq();
}

void LinuxFloppyMachine::ReadSector(const FloppyDrive& drive) {
  const uint8_t unitHead = command_[1];
  // The 8237 moves the sector only when its channel is unmasked, set for a
  // transfer into memory, and its DRQ passes the adapter's gate; the data must
  // land inside the driver's buffer. Otherwise no byte is taken from the
  // controller and it ends the command with an overrun, as a real one would.
  const uint32_t length = uint32_t{dmaBaseCount_} + 1;
  const uint32_t physical = uint32_t{dmaPage_} << 16 | dmaAddress_;
  const bool dmaReady = !dmaMasked_ && (dmaMode_ & DmaTransferType) == DmaWriteToMemory &&
                        (dor_ & DorGate) && buffer_ != nullptr && physical >= BufferPhysical &&
                        physical - BufferPhysical + length <= bufferSize_ &&
                        uint32_t{dmaAddress_} + length <= 0x10000;
  if (!dmaReady) {
    const uint8_t overrun[7] = {static_cast<uint8_t>(St0AbnormalEnd | (unitHead & 7)),
                                St1Overrun,
                                0,
                                command_[2],
                                command_[3],
                                command_[4],
                                command_[5]};
    Answer(overrun, 7);
    RaiseInterrupt();
    return;
  }

  floppy_raw_cmd command;
  memset(&command, 0, sizeof command);
  command.cmd_count = 9;
  memcpy(command.cmd, command_, 9);
  command.cmd[1] = WithUnit(unitHead, drive.unit);
  command.data = buffer_ + (physical - BufferPhysical);
  command.length = static_cast<long>(length);
  // FD_RAW_SPIN: should the kernel have let the motor stop during a long
  // pause, it waits for it to come up to speed again before reading.
  if (!Send(drive, command, FD_RAW_READ | FD_RAW_INTR | FD_RAW_SPIN)) return;

  // The remaining length tells how far the transfer got; the count register
  // counts down from length - 1 and wraps to 0xFFFF on the last byte.
  long remaining = command.length;
  if (remaining < 0 || remaining > static_cast<long>(length)) remaining = static_cast<long>(length);
  const uint32_t moved = length - static_cast<uint32_t>(remaining);
  dmaCount_ = static_cast<uint16_t>(dmaBaseCount_ - moved);
  dmaAddress_ = static_cast<uint16_t>(dmaAddress_ + moved);
  if (moved == length) dmaMasked_ = true;  // terminal count, no auto-initialise

  uint8_t reply[FD_RAW_REPLY_SIZE];
  memcpy(reply, command.reply, sizeof reply);
  if (command.reply_count > 0) reply[0] = WithUnit(reply[0], unitHead & 3);
  Answer(reply, command.reply_count);
  RaiseInterrupt();
}

void LinuxFloppyMachine::RaiseInterrupt() {
  interruptLine_ = true;
  UpdateIrq();
}

// The controller's INT reaches IRQ 6 through the DOR's gate; on its rising
// edge the BIOS handler sets its flag.
void LinuxFloppyMachine::UpdateIrq() {
  const bool irq6 = interruptLine_ && (dor_ & DorGate) && !heldInReset_;
  if (irq6 && !irq6_) biosSeekStatus_ |= BiosInterruptFlag;
  irq6_ = irq6;
}

void LinuxFloppyMachine::WriteDma(uint16_t port, uint8_t value) {
  switch (port) {
    case PortDmaMask:
      if ((value & 3) == 2) dmaMasked_ = (value & 4) != 0;
      break;
    case PortDmaMode:
      if ((value & 3) == 2) dmaMode_ = value;
      break;
    case PortDmaFlipFlop:
      dmaHighByte_ = false;
      break;
    case PortDmaAddress2:
      dmaAddress_ = dmaHighByte_ ? static_cast<uint16_t>((dmaAddress_ & 0x00FF) | value << 8)
                                 : static_cast<uint16_t>((dmaAddress_ & 0xFF00) | value);
      dmaHighByte_ = !dmaHighByte_;
      break;
    case PortDmaCount2:
      dmaBaseCount_ = dmaHighByte_ ? static_cast<uint16_t>((dmaBaseCount_ & 0x00FF) | value << 8)
                                   : static_cast<uint16_t>((dmaBaseCount_ & 0xFF00) | value);
      dmaCount_ = dmaBaseCount_;
      dmaHighByte_ = !dmaHighByte_;
      break;
    case PortDmaPage2:
      dmaPage_ = value;
      break;
    default:
      break;
  }
}

uint8_t LinuxFloppyMachine::ReadDma(uint16_t port) {
  const uint16_t value = port == PortDmaCount2 ? dmaCount_ : dmaAddress_;
  const uint8_t byte = static_cast<uint8_t>(dmaHighByte_ ? value >> 8 : value & 0xFF);
  dmaHighByte_ = !dmaHighByte_;
  return byte;
}

}  // namespace linuxfd
