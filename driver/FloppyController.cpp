#include "driver/FloppyController.h"

#include "base/Services.h"
#include "driver/Upd765Facts.h"

uint8_t FdcStatus = FdcOk;
uint8_t SectorBuffer[8192];
uint8_t ResultBytes[upd765::RESULT_BYTES];
uint8_t DriveStatus3;
uint16_t SectorBytesTransferred;
uint8_t IdResultBytes[upd765::RESULT_BYTES];
uint16_t FdcCommandMs;

namespace {

using namespace upd765;

// The five values the driver writes to the DOR.
constexpr uint8_t DorHeldInReset = 0x00;
constexpr uint8_t DorRunningGateClosed = DOR_NOT_RESET;
constexpr uint8_t DorDrive0Motor = DOR_MOTOR_A | DOR_DMA_INT_ENABLE | DOR_NOT_RESET;
constexpr uint8_t DorDrive1Motor = (DOR_MOTOR_A << 1) | DOR_DMA_INT_ENABLE | DOR_NOT_RESET | 1;
constexpr uint8_t DorMotorsOff = DOR_DMA_INT_ENABLE | DOR_NOT_RESET;

// MSR: RQM says the data register is ready, DIO which way (set: towards the
// processor).
constexpr uint8_t MsrHandshake = MSR_RQM | MSR_DIO;

// The controller answers within a few microseconds when it is there at all.
constexpr int32_t HandshakePolls = 128;
// A recalibrate or seek across the whole disk, or a read that waits two
// revolutions for its sector, ends well inside two seconds.
constexpr uint16_t InterruptWaitMs = 2000;
// A motor needs about a second to come up to speed before it can be read.
constexpr uint16_t MotorSpinUpMs = 1000;
// The head settles after a seek before it can read.
constexpr uint16_t HeadSettleMs = 100;

// READ DATA and READ ID: single track, MFM, deleted data not skipped.
constexpr uint8_t CmdReadDataMfm = CMD_MFM | CMD_READ_DATA;
constexpr uint8_t CmdReadIdMfm = CMD_MFM | CMD_READ_ID;
constexpr uint8_t DataLengthUnused = 0xFF;  // DTL is looked at only for size code 0

// SPECIFY: step rate 3 ms, head unload 240 ms, head load 2 ms (at 500 kb/s), DMA mode.
constexpr uint8_t StepRateTime = 13;
constexpr uint8_t HeadUnloadTime = 15;
constexpr uint8_t HeadLoadTime = 1;
constexpr uint8_t NonDmaMode = 0;

// The cylinder that FdcInit seeks to between recalibrates, to move the head
// off a stop it may have hit.
constexpr uint8_t InitSeekCylinder = 20;

// Out of reset the controller polls the ready lines of its four drives and
// keeps a ready-change status for each, behind one interrupt.
constexpr uint8_t DrivesPolledAfterReset = 4;

// 8237 DMA controller, channel 2 (the floppy's).
constexpr uint16_t PortDmaAddress2 = 0x04;
constexpr uint16_t PortDmaCount2 = 0x05;
constexpr uint16_t PortDmaMask = 0x0A;
constexpr uint16_t PortDmaMode = 0x0B;
constexpr uint16_t PortDmaFlipFlop = 0x0C;
constexpr uint16_t PortDmaPage2 = 0x81;
constexpr uint8_t DmaMaskChannel2 = 0x06;
constexpr uint8_t DmaUnmaskChannel2 = 0x02;
constexpr uint8_t DmaFlipFlopClear = 0x46;  // any value clears it
// Single transfer, address increment, no auto-initialise, device to memory, channel 2.
constexpr uint8_t DmaModeReadChannel2 = 0x46;

// The gap between sectors as the formatter laid it down for each sector size.
uint8_t GapLength(uint8_t sizeCode) {
  switch (sizeCode) {
    case 1:
      return 0x0E;
    case 2:
      return 0x1B;
    case 3:
      return 0x3F;
    case 4:
      return 0x99;
    case 5:
    case 6:
      return 0xC8;
    default:
      return 0x2A;
  }
}

// Entry n holds bit n of a byte, bit 0 the least significant: the data
// sheet's numbering of the bits of its status registers.
constexpr uint16_t BitMasks[8] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080};

// The data sheet's number of a status bit, which the controller's facts name
// by its mask.
constexpr uint8_t BitOf(uint8_t mask) {
  uint8_t bit = 0;
  while (bit < 7 && BitMasks[bit] != mask) ++bit;
  return bit;
}

// A CRC error in the ID or the data field, or no data address mark.
bool DamagedSector(uint8_t st1, uint8_t st2) {
  using fdc_detail::TestBit;
  return TestBit(st1, BitOf(ST1_DE)) || TestBit(st2, BitOf(ST2_DD)) || TestBit(st2, BitOf(ST2_MD));
}

uint8_t DecodeReadResult(uint8_t st0, uint8_t st1, uint8_t st2) {
  using fdc_detail::TestBit;
  if ((st0 & ST0_IC) == ST0_IC_NORMAL) return FdcOk;
  // The later tests win: a DMA that fell behind or a sector that is not there
  // at all says more about the read than the bits that follow from them.
  uint8_t status = FdcUnknownError;
  if (TestBit(st0, BitOf(ST0_NR))) status = FdcDriveNotReady;
  if (TestBit(st1, BitOf(ST1_EN))) status = FdcEndOfCylinder;
  if (DamagedSector(st1, st2)) status = FdcBadSector;
  if (TestBit(st1, BitOf(ST1_ND))) status = FdcSectorNotFound;
  if (TestBit(st1, BitOf(ST1_OR))) status = FdcDmaError;
  return status;
}

}  // namespace

namespace fdc_detail {

void FdcWriteByte(uint8_t value) {
  Machine& machine = TheMachine();
  int32_t polls = HandshakePolls;
  while ((machine.PortIn(PORT_MSR) & MsrHandshake) != MSR_RQM) {
    --polls;
    if (polls == 0) break;
  }
  FdcStatus = FdcOk;
  if (polls != 0) {
    machine.PortOut(PORT_DATA, value);
  } else {
    FdcStatus = FdcTimeOut;
  }
}

uint8_t FdcReadByte() {
  Machine& machine = TheMachine();
  int32_t polls = HandshakePolls;
  while ((machine.PortIn(PORT_MSR) & MsrHandshake) != MsrHandshake) {
    --polls;
    if (polls == 0) break;
  }
  if (polls != 0) {
    FdcStatus = FdcOk;
    return machine.PortIn(PORT_DATA);
  }
  FdcStatus = FdcTimeOut;
  return 0;
}

}  // namespace fdc_detail

namespace {

// The wait for the interrupt of the command whose hand-over started the
// stopwatch. The flag is looked at again and again with no pause of its own
// between the looks, so that the end of a command is seen as it comes and the
// next one can be handed over in the gap before the next sector; the bound is
// the stopwatch's, and the flag is looked at once more after it has passed.
void AwaitInterrupt() {
  Machine& machine = TheMachine();
  FdcStatus = FdcOk;
  bool seen = false;
  bool over = false;
  for (;;) {
    if ((machine.ReadBiosSeekStatus() & BiosInterruptFlag) != 0) {
      // Only the interrupt flag is ours; the BIOS keeps its recalibrate bits
      // in the rest of the byte.
      machine.WriteBiosSeekStatus(machine.ReadBiosSeekStatus() & BiosAllButInterruptFlag);
      seen = true;
      break;
    }
    if (over) break;
    over = machine.StopwatchPassed(InterruptWaitMs);
  }
  const uint32_t ms = machine.StopwatchMicroseconds() / 1000;
  FdcCommandMs = static_cast<uint16_t>(ms > 0xFFFF ? 0xFFFF : ms);
  if (!seen) FdcStatus = FdcTimeOut;
}

}  // namespace

namespace fdc_detail {

void FdcWaitInterrupt() {
  TheMachine().StartStopwatch();
  AwaitInterrupt();
}

bool TestBit(uint8_t value, uint8_t bit) { return (value & BitMasks[bit]) != 0; }

void LinearAddress(uint16_t segment, uint16_t offset, uint16_t& page, uint16_t& pageOffset) {
  const uint16_t segmentLow = static_cast<uint16_t>(segment << 4);
  pageOffset = static_cast<uint16_t>(segmentLow + offset);
  const bool carried = pageOffset < segmentLow;
  page = static_cast<uint16_t>((segment >> 12) + (carried ? 1 : 0));
}

ShortText IntToText(int32_t value) {
  // The magnitude in unsigned arithmetic, so that -2147483648 has one too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  uint8_t digits[10];
  uint8_t count = 0;
  do {
    digits[count++] = static_cast<uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  ShortText text;
  if (value < 0) text.Append('-');
  while (count > 0) text.Append(digits[--count]);
  return text;
}

}  // namespace fdc_detail

using fdc_detail::FdcReadByte;
using fdc_detail::FdcWaitInterrupt;
using fdc_detail::FdcWriteByte;

void FdcMotorOn(uint8_t drive) {
  TheMachine().PortOut(PORT_DOR, drive == 0 ? DorDrive0Motor : DorDrive1Motor);
  TheMachine().Delay(MotorSpinUpMs);
}

void FdcMotorsOff() { TheMachine().PortOut(PORT_DOR, DorMotorsOff); }

namespace {

// The controller keeps the status of a finished recalibrate or seek (and of the
// ready lines after a reset), with its interrupt line up and the drive marked
// busy, until SENSE INTERRUPT STATUS takes it: until then it does not start a
// read, and the next interrupt makes no new edge at the interrupt controller.
// What it reports (ST0, and the cylinder the head reached) is not looked at: a
// head that stopped short shows in the reads that follow.
void SenseInterruptStatus() {
  FdcWriteByte(CMD_SENSE_INTERRUPT_STATUS);
  FdcReadByte();  // ST0
  FdcReadByte();  // present cylinder number
}

// The interrupt wait of a recalibrate or seek, then its SENSE INTERRUPT STATUS;
// the status stays what the wait reported.
void WaitInterruptAndSense() {
  FdcWaitInterrupt();
  const uint8_t waited = FdcStatus;
  SenseInterruptStatus();
  FdcStatus = waited;
}

}  // namespace

void FdcRecalibrate(uint8_t unitHead) {
  FdcWriteByte(CMD_RECALIBRATE);
  FdcWriteByte(unitHead);
  WaitInterruptAndSense();
}

void FdcSeekUnsettled(uint8_t unitHead, uint8_t cylinder) {
  FdcWriteByte(CMD_SEEK);
  FdcWriteByte(unitHead);
  FdcWriteByte(cylinder);
  WaitInterruptAndSense();
  TheMachine().StartStopwatch();
}

bool FdcHeadSettled() { return TheMachine().StopwatchPassed(HeadSettleMs); }

void FdcSettle() {
  while (!FdcHeadSettled()) {
  }
}

void FdcSeek(uint8_t unitHead, uint8_t cylinder) {
  FdcWriteByte(CMD_SEEK);
  FdcWriteByte(unitHead);
  FdcWriteByte(cylinder);
  WaitInterruptAndSense();
  TheMachine().Delay(HeadSettleMs);
}

void FdcSpecify() {
  FdcWriteByte(CMD_SPECIFY);
  FdcWriteByte(static_cast<uint8_t>(StepRateTime << 4 | HeadUnloadTime));
  FdcWriteByte(static_cast<uint8_t>(HeadLoadTime << 1 | NonDmaMode));
}

void FdcInit(uint8_t drive) {
  // A pulse on the reset line puts the controller into its power-on state.
  TheMachine().PortOut(PORT_DOR, DorHeldInReset);
  TheMachine().PortOut(PORT_DOR, DorRunningGateClosed);
  // Opening the gate lets the reset's interrupt through to the BIOS handler
  // while the motor comes up; its four statuses are taken, and the flag it
  // raised is cleared, so that the first recalibrate waits for its own.
  FdcMotorOn(drive);
  for (uint8_t polled = 0; polled < DrivesPolledAfterReset; ++polled) SenseInterruptStatus();
  TheMachine().WriteBiosSeekStatus(TheMachine().ReadBiosSeekStatus() & BiosAllButInterruptFlag);
  // A drive that lost count of its head finds track 0 again after a second
  // recalibrate (one may stop short after 77 steps) and a move out and back.
  FdcRecalibrate(drive);
  FdcRecalibrate(drive);
  FdcSeek(drive, InitSeekCylinder);
  FdcRecalibrate(drive);
  FdcSpecify();
}

namespace {

// The seven result bytes of a read or READ ID, and the status they give. A
// controller that gives no result byte at all has not read the sector, even
// though seven zero bytes would look like a normal termination.
uint8_t TakeResult(uint8_t* bytes) {
  bool anyResult = false;
  for (uint8_t i = 0; i < RESULT_BYTES; ++i) {
    bytes[i] = FdcReadByte();
    if (FdcStatus == FdcOk) anyResult = true;
  }
  return anyResult ? DecodeReadResult(bytes[RESULT_ST0], bytes[RESULT_ST1], bytes[RESULT_ST2])
                   : static_cast<uint8_t>(FdcTimeOut);
}

}  // namespace

namespace {

// What the read on its way needs once it has ended.
uint8_t readUnitHead;
uint16_t readDmaCount;

}  // namespace

void FdcStartReadSector(uint8_t unitHead, uint8_t cylinder, uint8_t headNumber, uint8_t sector,
                        uint8_t sizeCode, uint8_t endOfTrack) {
  Machine& machine = TheMachine();
  uint16_t segment = 0;
  uint16_t offset = 0;
  machine.SectorBufferAddress(segment, offset);
  uint16_t page = 0;
  uint16_t pageOffset = 0;
  fdc_detail::LinearAddress(segment, offset, page, pageOffset);
  // 128 shifted left by the size code, kept to 16 bits as the count register is.
  const uint16_t sectorLength = static_cast<uint16_t>(sizeCode < 9 ? 128u << sizeCode : 0u);
  // The 8237 counts one less than the bytes it is to move.
  const uint16_t dmaCount = static_cast<uint16_t>(sectorLength - 1);

  // The flip-flop that picks the low or high byte of a channel register is
  // shared by all channels: nothing may come between its clearing and the
  // writes that rely on it.
  machine.DisableInterrupts();
  machine.PortOut(PortDmaMask, DmaMaskChannel2);
  machine.PortOut(PortDmaFlipFlop, DmaFlipFlopClear);
  machine.PortOut(PortDmaMode, DmaModeReadChannel2);
  machine.PortOut(PortDmaAddress2, static_cast<uint8_t>(pageOffset & 0xFF));
  machine.PortOut(PortDmaAddress2, static_cast<uint8_t>(pageOffset >> 8));
  machine.PortOut(PortDmaPage2, static_cast<uint8_t>(page & 0xFF));
  machine.PortOut(PortDmaCount2, static_cast<uint8_t>(dmaCount & 0xFF));
  machine.PortOut(PortDmaCount2, static_cast<uint8_t>(dmaCount >> 8));
  machine.PortOut(PortDmaMask, DmaUnmaskChannel2);
  // The end of the command reaches us only through the BIOS interrupt handler.
  machine.EnableInterrupts();

  // The DMA count runs out after one sector, and its terminal count ends the
  // command, so an end-of-track beyond the sector still reads just the one.
  FdcWriteByte(CmdReadDataMfm);
  FdcWriteByte(unitHead);
  FdcWriteByte(cylinder);
  FdcWriteByte(headNumber & 1);
  FdcWriteByte(sector);
  FdcWriteByte(sizeCode);
  FdcWriteByte(endOfTrack);
  FdcWriteByte(GapLength(sizeCode));
  FdcWriteByte(DataLengthUnused);
  machine.StartStopwatch();
  readUnitHead = unitHead;
  readDmaCount = dmaCount;
}

bool FdcCommandEnded() { return (TheMachine().ReadBiosSeekStatus() & BiosInterruptFlag) != 0; }

void FdcFinishReadSector() {
  Machine& machine = TheMachine();
  AwaitInterrupt();

  const uint8_t status = TakeResult(ResultBytes);

  FdcWriteByte(CMD_SENSE_DRIVE_STATUS);
  FdcWriteByte(readUnitHead);
  DriveStatus3 = FdcReadByte();
  FdcStatus = status;

  // A bad sector can mean two things: a CRC error in the data, where the whole
  // sector arrived, or a bad ID or a missing data mark, where nothing did and
  // SectorBuffer still holds an earlier sector. The status cannot tell them
  // apart; the DMA channel's count can. It counts down from length - 1 and
  // wraps to 0xFFFF on the last byte.
  machine.DisableInterrupts();
  machine.PortOut(PortDmaFlipFlop, DmaFlipFlopClear);
  const uint8_t countLow = machine.PortIn(PortDmaCount2);
  const uint8_t countHigh = machine.PortIn(PortDmaCount2);
  machine.EnableInterrupts();
  const uint16_t countLeft = static_cast<uint16_t>(countHigh << 8 | countLow);
  SectorBytesTransferred = static_cast<uint16_t>(readDmaCount - countLeft);
}

void FdcReadSector(uint8_t unitHead, uint8_t cylinder, uint8_t headNumber, uint8_t sector,
                   uint8_t sizeCode, uint8_t endOfTrack) {
  FdcStartReadSector(unitHead, cylinder, headNumber, sector, sizeCode, endOfTrack);
  FdcFinishReadSector();
}

void FdcReadId(uint8_t unitHead) {
  FdcWriteByte(CmdReadIdMfm);
  FdcWriteByte(unitHead);
  FdcWaitInterrupt();
  FdcStatus = TakeResult(IdResultBytes);
}

ShortText FdcStatusText(uint8_t status) {
  switch (status) {
    case FdcOk:
      return "OK";
    case FdcBadController:
      return "Bad Controller";
    case FdcTimeOut:
      return "Time Out";
    case FdcSeekError:
      return "Seek Error";
    case FdcDriveNotReady:
      return "Drive Not Ready";
    case FdcEndOfCylinder:
      return "End Of Cylinder";
    case FdcBadSector:
      return "Bad Sector";
    case FdcDmaError:
      return "DMA Error";
    case FdcSectorNotFound:
      return "Sector Not Found";
    case FdcWriteProtect:
      return "Write Protect";
    case FdcUnknownError:
      return "Unknown Error";
    case FdcUserBreak:
      return "User Break";
    default: {
      // Built in the returned text itself: each text held on the way costs 256
      // bytes of the DOS programs' stack.
      ShortText text("Unknown (");
      text.Append(fdc_detail::IntToText(static_cast<int32_t>(status)));
      text.Append(")");
      return text;
    }
  }
}

ShortText DataRateText(uint8_t rateIndex) {
  switch (rateIndex) {
    case Rate500:
      return "500 kb/s (0)";
    case Rate300:
      return "300 kb/s (1)";
    case Rate250:
      return "250 kb/s (2)";
    case Rate125:
      return "125 kb/s (3)";
    default:
      return "Unexpected format";
  }
}

uint8_t FdcIdAnswer() {
  if (FdcStatus == FdcOk) return FdcIdFound;
  // With no result bytes, the result registers hold nothing of this read.
  if (FdcStatus == FdcTimeOut) return FdcIdUnknown;
  const uint8_t st1 = ResultBytes[RESULT_ST1];
  if (DamagedSector(st1, ResultBytes[RESULT_ST2])) return FdcIdFound;
  if (fdc_detail::TestBit(st1, BitOf(ST1_ND)) || fdc_detail::TestBit(st1, BitOf(ST1_MA)))
    return FdcIdNotFound;
  return FdcIdUnknown;
}
