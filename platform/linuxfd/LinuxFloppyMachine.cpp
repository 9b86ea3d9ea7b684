#include "platform/linuxfd/LinuxFloppyMachine.h"

#include <string.h>

namespace linuxfd {

namespace {

using namespace upd765;

// The floppy's DMA channel and its page register.
constexpr int DmaChannel = 2;
constexpr uint16_t PortDmaLast = 0x0F, PortDmaPage2 = 0x81;

// The buffer sits at the start of page 1 (physical 0x10000), so that a whole
// 8 KiB sector stays inside one 64 KiB page as the 8237 needs.
constexpr uint16_t BufferSegment = 0x1000, BufferOffset = 0x0000;
constexpr uint32_t BufferPhysical = uint32_t{BufferSegment} << 4 | BufferOffset;

// The commands that reach the drive: none of them writes to the disk. SENSE
// INTERRUPT STATUS is answered here from what the kernel sensed.
int CommandLengthAllowed(uint8_t first) {
  // Not one of ours: refused at its first byte.
  return DriverCommand(first) ? CommandLength(first) : 0;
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
    case PORT_DOR:
      WriteDor(value);
      break;
    case PORT_DATA:
      WriteData(value);
      break;
    case PORT_CCR:
      rate_ = value & 3;
      break;
    case PortDmaPage2:
      dma_.page_w(DmaChannel, value);
      break;
    default:
      if (port <= PortDmaLast) dma_.register_w(static_cast<uint8_t>(port), value);
  }
}

uint8_t LinuxFloppyMachine::PortIn(uint16_t port) {
  switch (port) {
    case PORT_MSR:
      return Msr();
    case PORT_DATA:
      return ReadData();
    case PortDmaPage2:
      return dma_.page_r(DmaChannel);
    default:
      // Nothing else of this PC is there.
      return port <= PortDmaLast ? dma_.register_r(static_cast<uint8_t>(port)) : 0xFF;
  }
}

uint8_t LinuxFloppyMachine::Msr() const {
  if (heldInReset_) return 0x00;
  if (resultNext_ < resultCount_) return MSR_RQM | MSR_DIO | MSR_CB;
  if (commandLength_ > 0) return MSR_RQM | MSR_CB;
  return static_cast<uint8_t>(MSR_RQM | seekingUnits_);
}

void LinuxFloppyMachine::WriteDor(uint8_t value) {
  const uint8_t before = dor_;
  dor_ = value;
  if ((before & DOR_NOT_RESET) && !(value & DOR_NOT_RESET)) {
    // Into reset: whatever the controller was doing is gone.
    heldInReset_ = true;
    commandLength_ = resultCount_ = resultNext_ = 0;
    sensesPending_ = 0;
    seekingUnits_ = 0;
    interruptLine_ = false;
    // One controller serves both drives: either device resets it.
    FloppyTransport* device = drives_[0].transport ? drives_[0].transport : drives_[1].transport;
    resetDone_ = device != nullptr && device->Reset(true) == 0;
  } else if (heldInReset_ && (value & DOR_NOT_RESET)) {
    // Out of reset the controller polls the four drives and interrupts with
    // a ready change for each, to be sensed four times.
    heldInReset_ = false;
    if (resetDone_) {
      for (uint8_t unit = 0; unit < 4; ++unit)
        senses_[unit] = {uint8_t(ST0_IC_READY_CHANGED | unit), 0};
      sensesPending_ = 4;
      interruptLine_ = true;
    }
  }
  for (int number = 0; number < 2; ++number) {
    const uint8_t motor = static_cast<uint8_t>(DOR_MOTOR_A << number);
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
  command.cmd[0] = CMD_SENSE_DRIVE_STATUS;
  command.cmd[1] = drive.unit;
  command.rate = rate_;
  command.flags = on ? 0 : FD_RAW_NO_MOTOR | FD_RAW_NO_MOTOR_AFTER;
  Carry(drive, command);
}

void LinuxFloppyMachine::WriteData(uint8_t value) {
  if (heldInReset_ || resultNext_ < resultCount_) return;  // not listening
  command_[commandLength_++] = value;
  const int length = CommandLengthAllowed(command_[0]);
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
  if (!(dor_ & (DOR_MOTOR_A << NumberOf(drive)))) flags |= FD_RAW_NO_MOTOR;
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
  command.cmd_count = opcode == CMD_SEEK ? 3 : 2;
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
  const bool motor = (dor_ & (DOR_MOTOR_A << number)) != 0;
  const int cylinder = cylinder_[number];
  cylinder_[number] = -1;
  // Two recalibrates at most: one stops after 77 steps, short of track 0 on a
  // drive whose head stood further in.
  for (int tries = 0;; ++tries) {
    floppy_raw_cmd recalibrate = HeadCommand(CMD_RECALIBRATE, drive.unit, 0, rate_, motor);
    if (Failed(drive.transport->RawCommand(recalibrate), recalibrate) ||
        recalibrate.reply_count < 2) {
      return;
    }
    if ((recalibrate.reply[SENSE_ST0] & ST0_IC) == ST0_IC_NORMAL) break;
    if (tries == 1) return;
  }
  cylinder_[number] = 0;
  if (cylinder <= 0) return;
  floppy_raw_cmd seek =
      HeadCommand(CMD_SEEK, drive.unit, static_cast<uint8_t>(cylinder), rate_, motor);
  if (!Failed(drive.transport->RawCommand(seek), seek) && seek.reply_count >= 2) {
    cylinder_[number] = seek.reply[SENSE_PCN];
  } else {
    cylinder_[number] = -1;
  }
}

void LinuxFloppyMachine::Execute() {
  const uint8_t opcode = command_[0] & CMD_CODE;
  const int length = CommandLengthAllowed(command_[0]);
  if (length == 0) {
    const uint8_t invalid = ST0_IC_INVALID;
    Answer(&invalid, 1);
    return;
  }
  if (opcode == CMD_SENSE_INTERRUPT_STATUS) {
    SenseInterruptStatus();
    return;
  }

  // SPECIFY names no drive: it goes to the controller through the selected one.
  const uint8_t unitHead = opcode == CMD_SPECIFY ? (dor_ & DOR_SELECT) : command_[1];
  const FloppyDrive* drive = DriveOfUnit(unitHead);
  if (drive == nullptr) return;  // no drive there: nothing answers
  if (opcode == CMD_READ_DATA) {
    ReadSector(*drive);
    return;
  }
  if (opcode == CMD_READ_ID) {
    ReadId(*drive);
    return;
  }

  floppy_raw_cmd command;
  memset(&command, 0, sizeof command);
  command.cmd_count = static_cast<unsigned char>(length);
  memcpy(command.cmd, command_, static_cast<size_t>(length));
  if (opcode != CMD_SPECIFY) command.cmd[1] = WithUnit(command_[1], drive->unit);
  const bool seeks = opcode == CMD_RECALIBRATE || opcode == CMD_SEEK;
  if (!Send(*drive, command, seeks ? FD_RAW_INTR : 0)) return;

  const uint8_t unit = unitHead & 3;
  if (seeks) {
    // The kernel sensed the seek's interrupt already; its ST0 and cylinder
    // wait for the driver's own SENSE INTERRUPT STATUS.
    if (command.reply_count >= 2) {
      senses_[0] = {WithUnit(command.reply[SENSE_ST0], unit), command.reply[SENSE_PCN]};
      cylinder_[NumberOf(*drive)] = command.reply[SENSE_PCN];
      sensesPending_ = 1;
      seekingUnits_ = static_cast<uint8_t>(seekingUnits_ | 1u << unit);
    }
    RaiseInterrupt();
  } else if (opcode == CMD_SENSE_DRIVE_STATUS && command.reply_count >= 1) {
    const uint8_t st3 = WithUnit(command.reply[0], unit);
    Answer(&st3, 1);
  }
}

void LinuxFloppyMachine::SenseInterruptStatus() {
  if (sensesPending_ == 0) {
    const uint8_t invalid = ST0_IC_INVALID;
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
  // The 8237 moves the sector only when the controller is enabled, its channel
  // unmasked, set for a rising transfer into memory, and its DRQ passes the
  // adapter's gate; the data must land inside the driver's buffer. Otherwise
  // no byte is taken from the controller and it ends the command with an
  // overrun, as a real one would.
  const uint32_t length = uint32_t{dma_.CurrentCount(DmaChannel)} + 1;
  const uint16_t address = dma_.CurrentAddress(DmaChannel);
  const uint32_t physical = uint32_t{dma_.page_r(DmaChannel)} << 16 | address;
  const uint8_t mode = dma_.Mode(DmaChannel);
  const bool dmaReady = dma_.Enabled() && !dma_.Masked(DmaChannel) &&
                        (mode & board::Dma8237::MODE_TRANSFER_MASK) == board::Dma8237::MODE_WRITE &&
                        !(mode & board::Dma8237::MODE_DECREMENT) && (dor_ & DOR_DMA_INT_ENABLE) &&
                        buffer_ != nullptr && physical >= BufferPhysical &&
                        physical - BufferPhysical + length <= bufferSize_ &&
                        length <= sizeof transfer_ && uint32_t{address} + length <= 0x10000;
  if (!dmaReady) {
    const uint8_t overrun[7] = {static_cast<uint8_t>(ST0_IC_ABNORMAL | (unitHead & 7)),
                                ST1_OR,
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
  command.data = transfer_;
  command.length = static_cast<long>(length);
  // FD_RAW_SPIN: should the kernel have let the motor stop during a long
  // pause, it waits for it to come up to speed again before reading.
  if (!Send(drive, command, FD_RAW_READ | FD_RAW_INTR | FD_RAW_SPIN)) return;

  // The remaining length tells how far the transfer got; the channel takes
  // each byte that came as the controller would have handed it over, so that
  // its address, its count and its terminal count end where a real one's do.
  long remaining = command.length;
  if (remaining < 0 || remaining > static_cast<long>(length)) remaining = static_cast<long>(length);
  const uint32_t moved = length - static_cast<uint32_t>(remaining);
  for (uint32_t i = 0; i < moved; ++i) {
    uint32_t target = 0;
    bool toMemory = false;
    bool terminalCount = false;
    if (!dma_.Acknowledge(DmaChannel, target, toMemory, terminalCount)) break;
    if (toMemory) buffer_[target - BufferPhysical] = transfer_[i];
  }

  uint8_t reply[FD_RAW_REPLY_SIZE];
  memcpy(reply, command.reply, sizeof reply);
  if (command.reply_count > 0) reply[RESULT_ST0] = WithUnit(reply[RESULT_ST0], unitHead & ST0_US);
  Answer(reply, command.reply_count);
  RaiseInterrupt();
}

// READ ID: the first ID field that passes under the head, for the driver to
// learn where on the track it is.
void LinuxFloppyMachine::ReadId(const FloppyDrive& drive) {
  const uint8_t unitHead = command_[1];
  floppy_raw_cmd command;
  memset(&command, 0, sizeof command);
  command.cmd_count = 2;
  command.cmd[0] = command_[0];
  command.cmd[1] = WithUnit(unitHead, drive.unit);
  if (!Send(drive, command, FD_RAW_INTR | FD_RAW_SPIN)) return;
  uint8_t reply[FD_RAW_REPLY_SIZE];
  memcpy(reply, command.reply, sizeof reply);
  if (command.reply_count > 0) reply[RESULT_ST0] = WithUnit(reply[RESULT_ST0], unitHead & ST0_US);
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
  const bool irq6 = interruptLine_ && (dor_ & DOR_DMA_INT_ENABLE) && !heldInReset_;
  if (irq6 && !irq6_) biosSeekStatus_ |= BiosInterruptFlag;
  irq6_ = irq6;
}

}  // namespace linuxfd
