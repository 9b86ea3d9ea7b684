#include "platform/emulated/Upd765.h"

#include <utility>

namespace emulated {

using namespace upd765;

namespace {

// Whether any revolution of the track holds a sector ID.
bool HoldsIds(DiskTrack& track) {
  for (size_t turn = 0; turn <= track.laterRevolutions.size(); ++turn)
    if (!track.Revolution(turn).sectors.empty()) return true;
  return false;
}

}  // namespace

Upd765::Upd765(Clock& clock, Wiring wiring) : clock_(clock), wiring_(std::move(wiring)) {}

Upd765::~Upd765() {
  for (Unit& unit : units_) clock_.Cancel(unit.stepEvent);
  clock_.Cancel(readEvent_);
}

uint64_t Upd765::StepMicroseconds() const {
  // The step rate counts in units of the data-rate clock: 1 ms at 500 kb/s.
  const uint64_t unitsAt500 = 16u - (stepRate_ & 0x0F);
  return unitsAt500 * 1000u * 500u / (rateKbps_ ? rateKbps_ : 250u);
}

FloppyDrive* Upd765::SelectedDrive() const {
  return wiring_.selectedDrive ? wiring_.selectedDrive() : nullptr;
}

bool Upd765::ReadyInput() const {
  if (wiring_.readyInput) return wiring_.readyInput();
  const FloppyDrive* drive = SelectedDrive();
  return drive != nullptr && drive->Ready();
}

void Upd765::SetSeekInterrupt(bool on) {
  seekInterrupt_ = on;
  if (InterruptLine() != lastInterrupt_) {
    lastInterrupt_ = InterruptLine();
    if (wiring_.interrupt) wiring_.interrupt(lastInterrupt_);
  }
}

void Upd765::SetResultInterrupt(bool on) {
  resultInterrupt_ = on;
  if (InterruptLine() != lastInterrupt_) {
    lastInterrupt_ = InterruptLine();
    if (wiring_.interrupt) wiring_.interrupt(lastInterrupt_);
  }
}

// ---------------------------------------------------------------------------
// Registers

uint8_t Upd765::msr_r() const {
  if (inReset_) return 0;
  uint8_t msr = 0;
  switch (phase_) {
    case Phase::Command:
      msr = MSR_RQM;
      if (!command_.empty()) msr |= MSR_CB;
      break;
    case Phase::Execution:
      msr = MSR_CB;
      if (nonDma_ && (readStep_ == ReadStep::ReadingData || readStep_ == ReadStep::CheckingCrc))
        msr |= MSR_NDM;
      if (dataRegisterFull_) msr |= MSR_RQM | MSR_DIO;
      break;
    case Phase::Result:
      msr = MSR_RQM | MSR_DIO | MSR_CB;
      break;
  }
  for (int u = 0; u < 4; ++u)
    if (units_[u].busy) msr |= static_cast<uint8_t>(MSR_D0B << u);
  return msr;
}

uint8_t Upd765::fifo_r() {
  if (inReset_) return 0xFF;
  if (phase_ == Phase::Result) {
    uint8_t value = result_[resultPos_++];
    // Reading the first result byte takes the interrupt back.
    if (resultPos_ == 1) SetResultInterrupt(false);
    if (resultPos_ == result_.size()) {
      result_.clear();
      resultPos_ = 0;
      phase_ = Phase::Command;
    }
    return value;
  }
  if (phase_ == Phase::Execution && dataRegisterFull_) {
    dataRegisterFull_ = false;
    return dataRegister_;
  }
  return 0xFF;
}

void Upd765::fifo_w(uint8_t value) {
  // While a command executes or results wait, the chip does not take bytes.
  if (inReset_ || phase_ != Phase::Command) return;
  if (command_.empty()) {
    // The interrupt of a finished seek, recalibrate or reset stays up through
    // any other command: only SENSE INTERRUPT STATUS takes it back. The model
    // carries out the commands the driver sends; the chip's others (the
    // writes, READ TRACK, the scans, FORMAT TRACK) it takes for invalid ones.
    commandLength_ = DriverCommand(value) ? CommandLength(value) : 0;
    if (commandLength_ == 0) {
      // An invalid command: ST0 with IC = 10 in a one-byte result phase, and
      // no interrupt.
      EnterResult({ST0_IC_INVALID}, false);
      return;
    }
  }
  command_.push_back(value);
  if (command_.size() == commandLength_) ExecuteCommand();
}

void Upd765::reset_w(bool held) {
  if (held && !inReset_) {
    inReset_ = true;
    for (Unit& unit : units_) {
      clock_.Cancel(unit.stepEvent);
      unit.seeking = false;
      unit.busy = false;
      unit.statusPending = false;
    }
    clock_.Cancel(readEvent_);
    readStep_ = ReadStep::Idle;
    transferring_ = false;
    dataRegisterFull_ = false;
    phase_ = Phase::Command;
    command_.clear();
    result_.clear();
    resultPos_ = 0;
    resultInterrupt_ = false;
    SetSeekInterrupt(false);
  } else if (!held && inReset_) {
    inReset_ = false;
    // Out of reset the chip polls the ready lines of the four drives and finds
    // each one changed: an interrupt, and a status with IC = 11 for each drive
    // waiting for SENSE INTERRUPT STATUS.
    for (int u = 0; u < 4; ++u) {
      units_[u].st0 = static_cast<uint8_t>(ST0_IC_READY_CHANGED | u);
      units_[u].statusPending = true;
    }
    SetSeekInterrupt(true);
  }
}

void Upd765::tc_w() {
  if (readStep_ == ReadStep::ReadingData) terminalCount_ = true;
}

void Upd765::SetDataRate(unsigned kbps) { rateKbps_ = kbps; }

void Upd765::EnterResult(std::vector<uint8_t> bytes, bool interrupt) {
  command_.clear();
  phase_ = Phase::Result;
  result_ = std::move(bytes);
  resultPos_ = 0;
  if (interrupt) SetResultInterrupt(true);
}

void Upd765::ExecuteCommand() {
  phase_ = Phase::Execution;
  const uint8_t code = command_[0] & CMD_CODE;
  switch (code) {
    case CMD_SPECIFY:
      stepRate_ = command_[1] >> 4;
      headUnload_ = command_[1] & 0x0F;
      headLoad_ = command_[2] >> 1;
      nonDma_ = command_[2] & 1;
      command_.clear();
      phase_ = Phase::Command;
      break;
    case CMD_SENSE_DRIVE_STATUS: {
      uint8_t st3 = command_[1] & 7;
      if (ReadyInput()) st3 |= ST3_RY;
      if (FloppyDrive* drive = SelectedDrive()) {
        if (drive->Track0()) st3 |= ST3_T0;
        if (drive->TwoSided()) st3 |= ST3_TS;
        if (drive->WriteProtected()) st3 |= ST3_WP;
      }
      EnterResult({st3}, false);
      break;
    }
    case CMD_SENSE_INTERRUPT_STATUS: {
      for (int u = 0; u < 4; ++u) {
        Unit& unit = units_[u];
        if (!unit.statusPending) continue;
        unit.statusPending = false;
        if (!unit.seeking) unit.busy = false;
        // The line goes down once every waiting status has been taken.
        if (!AnyStatusPending()) SetSeekInterrupt(false);
        EnterResult({unit.st0, unit.pcn}, false);
        return;
      }
      // Nothing to report: the chip takes the command for an invalid one.
      EnterResult({ST0_IC_INVALID}, false);
      break;
    }
    case CMD_RECALIBRATE:
    case CMD_SEEK: {
      const int unitNumber = command_[1] & 3;
      units_[unitNumber].headBit = command_[1] & 4;
      const bool recalibrate = code == CMD_RECALIBRATE;
      const int cylinder = recalibrate ? 0 : command_[2];
      command_.clear();
      // The seek runs on its own: the chip is free for the next command at once.
      phase_ = Phase::Command;
      StartSeek(unitNumber, recalibrate, cylinder);
      break;
    }
    case CMD_READ_DATA:
    case CMD_READ_ID:
      StartRead();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// SEEK and RECALIBRATE

bool Upd765::AnySeeking() const {
  for (const Unit& unit : units_)
    if (unit.seeking) return true;
  return false;
}

bool Upd765::AnyBusy() const {
  for (const Unit& unit : units_)
    if (unit.busy) return true;
  return false;
}

bool Upd765::AnyStatusPending() const {
  for (const Unit& unit : units_)
    if (unit.statusPending) return true;
  return false;
}

void Upd765::StartSeek(int unitNumber, bool recalibrate, int cylinder) {
  Unit& unit = units_[unitNumber];
  // A new SEEK or RECALIBRATE for a drive that is still stepping takes over its
  // seek: the chip loads the new cylinder (and, for RECALIBRATE, a fresh count
  // of step pulses) and goes on stepping at the pace it had; the earlier command
  // ends without an interrupt of its own.
  unit.recalibrating = recalibrate;
  unit.targetCylinder = cylinder;
  unit.stepsGiven = 0;
  unit.statusPending = false;
  unit.busy = true;
  if (!AnyStatusPending()) SetSeekInterrupt(false);
  if (unit.seeking) return;
  unit.seeking = true;
  uint64_t when = clock_.Now();
  if (unit.lastStep && unit.lastStep + StepMicroseconds() > when)
    when = unit.lastStep + StepMicroseconds();
  unit.stepEvent = clock_.ScheduleAt(when, [this, unitNumber] { SeekStep(unitNumber); });
}

void Upd765::SeekStep(int unitNumber) {
  Unit& unit = units_[unitNumber];
  unit.stepEvent = Clock::kNoEvent;
  if (!ReadyInput()) {
    EndSeek(unitNumber, ST0_IC_ABNORMAL | ST0_SE | ST0_NR);
    return;
  }
  // With no drive on the cable the pulses go nowhere and track 0 is never seen.
  FloppyDrive* drive = SelectedDrive();
  bool outwards;
  if (unit.recalibrating) {
    if (drive && drive->Track0()) {
      unit.pcn = 0;
      EndSeek(unitNumber, ST0_IC_NORMAL | ST0_SE);
      return;
    }
    if (unit.stepsGiven == RECALIBRATE_STEP_LIMIT) {
      // Track 0 not seen after the last permitted step: equipment check.
      unit.pcn = 0;
      EndSeek(unitNumber, ST0_IC_ABNORMAL | ST0_SE | ST0_EC);
      return;
    }
    ++unit.stepsGiven;
    outwards = true;
    if (unit.pcn) --unit.pcn;
  } else {
    if (unit.pcn == unit.targetCylinder) {
      EndSeek(unitNumber, ST0_IC_NORMAL | ST0_SE);
      return;
    }
    outwards = unit.targetCylinder < unit.pcn;
    unit.pcn = static_cast<uint8_t>(outwards ? unit.pcn - 1 : unit.pcn + 1);
  }
  if (drive) drive->Step(!outwards);
  unit.lastStep = clock_.Now();
  unit.stepEvent =
      clock_.ScheduleIn(StepMicroseconds(), [this, unitNumber] { SeekStep(unitNumber); });
}

void Upd765::EndSeek(int unitNumber, uint8_t st0) {
  Unit& unit = units_[unitNumber];
  unit.seeking = false;
  unit.st0 = static_cast<uint8_t>(st0 | unit.headBit | unitNumber);
  unit.statusPending = true;
  SetSeekInterrupt(true);
}

// ---------------------------------------------------------------------------
// READ DATA

void Upd765::StartRead() {
  const uint8_t unitHead = CommandUnitHead();
  // READ ID names no sector: it takes the first ID field that comes.
  readId_ = (command_[0] & CMD_CODE) == CMD_READ_ID;
  if (!readId_) {
    c_ = command_[2];
    h_ = command_[3];
    r_ = command_[4];
    n_ = command_[5];
    eot_ = command_[6];
  }
  st1_ = st2_ = 0;
  terminalCount_ = false;
  idSeen_ = false;
  indexPulses_ = 0;
  dataRegisterFull_ = false;
  // The chip does not start a read or write while any drive is busy with a
  // seek: from its first step pulse until its status has been sensed. Since
  // SENSE INTERRUPT STATUS cannot be given while this command waits, a read
  // sent before the last seek was sensed waits until the next reset.
  if (AnyBusy()) {
    readStep_ = ReadStep::WaitForSeeks;
    return;
  }
  if (wiring_.readDataStarts && !readId_) wiring_.readDataStarts(unitHead, r_);
  if (!ReadyInput()) {
    EndRead(ST0_IC_ABNORMAL, ST0_NR);
    return;
  }
  readDrive_ = SelectedDrive();
  DiskTrack* track = nullptr;
  if (readDrive_) {
    readDrive_->SelectHead((unitHead >> 2) & 1);
    // Before the disk turns at speed the data separator cannot lock.
    if (readDrive_->Ready()) track = readDrive_->TrackUnderHead();
  }
  // The data separator locks only on a track recorded in the mode the command
  // asks for (MFM here) and at the rate the CCR set: anything else shows no ID
  // at all. Without a drive, or a disk, no index pulse comes either, and the
  // search never ends.
  const bool readable = (command_[0] & CMD_MFM) && track && !track->fmRecording &&
                        track->dataRateKbps == rateKbps_ && HoldsIds(*track);
  readTrack_ = readable ? track : nullptr;
  layoutOf_ = nullptr;
  readStep_ = ReadStep::SearchingId;
  SearchNextId();
}

void Upd765::SearchNextId() {
  if (!readTrack_) return;  // only the index pulses will end this search
  const uint64_t revolutionUs = readDrive_->RevolutionMicroseconds();
  const uint64_t revolutionNs = revolutionUs * 1000;
  const uint64_t origin = readDrive_->RotationOrigin();
  const uint64_t sinceOrigin = (clock_.Now() - origin) * 1000;
  uint64_t turn = sinceOrigin / revolutionNs;
  uint64_t position = sinceOrigin % revolutionNs;
  // The track of a flux image shows in each turn of the disk the revolution
  // of the dump that passes then; the first ID still to come may lie a turn
  // or more ahead.
  for (size_t tries = 0; tries <= readTrack_->laterRevolutions.size() + 1; ++tries) {
    DiskTrack& revolution = readTrack_->Revolution(turn);
    if (layoutOf_ != &revolution) {
      layout_ = LayOutTrack(revolution, revolutionUs);
      layoutOf_ = &revolution;
    }
    size_t next = 0;
    while (next < layout_.sectors.size() && layout_.sectors[next].idStartNs < position) ++next;
    if (next < layout_.sectors.size()) {
      const uint64_t start = turn * revolutionNs;
      const uint64_t idEnd = start + layout_.sectors[next].idEndNs;
      sectorDataStart_ = start + layout_.sectors[next].dataStartNs;
      DiskSector* sector = &revolution.sectors[next];
      readEvent_ = clock_.ScheduleAt(origin + (idEnd + 999) / 1000,
                                     [this, sector] { IdFieldPassed(*sector); });
      return;
    }
    ++turn;
    position = 0;
  }
}

void Upd765::IdFieldPassed(DiskSector& sector) {
  readEvent_ = Clock::kNoEvent;
  idSeen_ = true;
  if (readId_) {
    // The ID as it was read; a CRC error in it is reported, and nothing of
    // the sector's data field is read.
    c_ = sector.c;
    h_ = sector.h;
    r_ = sector.r;
    n_ = sector.n;
    if (IdCrcFails(sector)) {
      st1_ |= ST1_DE;
      EndRead(ST0_IC_ABNORMAL, 0);
    } else {
      EndRead(ST0_IC_NORMAL, 0);
    }
    return;
  }
  if (sector.c != c_ || sector.h != h_ || sector.r != r_ || sector.n != n_) {
    if (sector.c != c_) st2_ |= sector.c == 0xFF ? (ST2_WC | ST2_BC) : ST2_WC;
    SearchNextId();
    return;
  }
  reading_ = ReadSectorOnce(sector);
  if (reading_.idCrcError) {
    st1_ |= ST1_DE;
    EndRead(ST0_IC_ABNORMAL, 0);
    return;
  }
  const uint64_t origin = readDrive_->RotationOrigin();
  if (reading_.noDataMark) {
    // Gap 2 passes without a data address mark.
    st1_ |= ST1_MA;
    st2_ |= ST2_MD;
    readEvent_ = clock_.ScheduleAt(origin + (sectorDataStart_ + 999) / 1000,
                                   [this] { EndRead(ST0_IC_ABNORMAL, 0); });
    return;
  }
  sectorBytes_ = 128u << (n_ & 7);
  readStep_ = ReadStep::ReadingData;
  if (reading_.deletedData && (command_[0] & CMD_SK)) {
    // Skip mode passes over a deleted sector without transferring it.
    readStep_ = ReadStep::CheckingCrc;
    const uint64_t end = sectorDataStart_ + (sectorBytes_ + 2) * layout_.byteNs;
    readEvent_ = clock_.ScheduleAt(origin + (end + 999) / 1000, [this] { SectorEnded(); });
    return;
  }
  if (nonDma_ || !wiring_.dmaReady) {
    readEvent_ =
        clock_.ScheduleAt(origin + (sectorDataStart_ + 999) / 1000, [this] { DataByte(0); });
    return;
  }
  // By DMA the bytes need no event each: nothing can tell when a byte went to
  // memory but an access to the DMA controller or the adapter, and those
  // synchronize the transfer first (SynchronizeTransfer).
  readEvent_ = clock_.ScheduleAt(ByteTime(0), [this] {
    readEvent_ = Clock::kNoEvent;
    transferring_ = true;
    dataIndex_ = 0;
    SynchronizeTransfer();
  });
}

uint64_t Upd765::ByteTime(size_t index) const {
  const uint64_t at = sectorDataStart_ + index * layout_.byteNs;
  return readDrive_->RotationOrigin() + (at + 999) / 1000;
}

bool Upd765::TransferByte(size_t index) {
  const std::vector<uint8_t>* data = reading_.data;
  // Past the recorded data the head reads on into the gap.
  const uint8_t byte = data && index < data->size() ? (*data)[index] : 0x4E;
  if (terminalCount_) return true;
  if (wiring_.dmaRequest && wiring_.dmaRequest(byte)) return true;
  // No DACK before the next byte arrives: the byte is lost.
  st1_ |= ST1_OR;
  EndRead(ST0_IC_ABNORMAL, 0);
  return false;
}

void Upd765::SynchronizeTransfer() {
  if (!transferring_) return;
  // Every byte whose time has come, in its turn.
  while (dataIndex_ < sectorBytes_ && ByteTime(dataIndex_) <= clock_.Now()) {
    if (!TransferByte(dataIndex_)) return;
    ++dataIndex_;
  }
  clock_.Cancel(readEvent_);
  if (dataIndex_ < sectorBytes_ && !terminalCount_ && !wiring_.dmaReady()) {
    // Unless the channel is made ready meanwhile, the next byte finds no DACK.
    readEvent_ = clock_.ScheduleAt(ByteTime(dataIndex_), [this] {
      readEvent_ = Clock::kNoEvent;
      SynchronizeTransfer();
    });
    return;
  }
  // The two CRC bytes follow the data.
  const uint64_t end = sectorDataStart_ + (sectorBytes_ + 2) * layout_.byteNs;
  readEvent_ = clock_.ScheduleAt(readDrive_->RotationOrigin() + (end + 999) / 1000, [this] {
    readEvent_ = Clock::kNoEvent;
    while (transferring_ && dataIndex_ < sectorBytes_) {
      if (!TransferByte(dataIndex_)) return;
      ++dataIndex_;
    }
    transferring_ = false;
    readStep_ = ReadStep::CheckingCrc;
    SectorEnded();
  });
}

void Upd765::DataByte(size_t index) {
  readEvent_ = Clock::kNoEvent;
  const std::vector<uint8_t>* data = reading_.data;
  // Past the recorded data the head reads on into the gap.
  const uint8_t byte = data && index < data->size() ? (*data)[index] : 0x4E;
  if (!terminalCount_) {
    if (nonDma_) {
      if (dataRegisterFull_) {
        st1_ |= ST1_OR;
        EndRead(ST0_IC_ABNORMAL, 0);
        return;
      }
      dataRegister_ = byte;
      dataRegisterFull_ = true;
    } else if (!wiring_.dmaRequest || !wiring_.dmaRequest(byte)) {
      // No DACK before the next byte arrives: the byte is lost.
      st1_ |= ST1_OR;
      EndRead(ST0_IC_ABNORMAL, 0);
      return;
    }
  }
  const uint64_t origin = readDrive_->RotationOrigin();
  if (index + 1 < sectorBytes_) {
    const uint64_t next = sectorDataStart_ + (index + 1) * layout_.byteNs;
    readEvent_ =
        clock_.ScheduleAt(origin + (next + 999) / 1000, [this, index] { DataByte(index + 1); });
    return;
  }
  // The two CRC bytes follow the data.
  readStep_ = ReadStep::CheckingCrc;
  const uint64_t end = sectorDataStart_ + (sectorBytes_ + 2) * layout_.byteNs;
  readEvent_ = clock_.ScheduleAt(origin + (end + 999) / 1000, [this] { SectorEnded(); });
}

void Upd765::SectorEnded() {
  readEvent_ = Clock::kNoEvent;
  if (reading_.dataCrcError) {
    st1_ |= ST1_DE;
    st2_ |= ST2_DD;
    EndRead(ST0_IC_ABNORMAL, 0);
    return;
  }
  const bool skipped = reading_.deletedData && (command_[0] & CMD_SK);
  if (reading_.deletedData && !skipped) {
    // A deleted data mark met by READ DATA: the sector is transferred, CM set,
    // and the command ends there.
    st2_ |= ST2_CM;
    EndRead(ST0_IC_NORMAL, 0);
    return;
  }
  if (terminalCount_) {
    if (r_ == eot_) {
      ++c_;
      r_ = 1;
    } else {
      ++r_;
    }
    EndRead(ST0_IC_NORMAL, 0);
    return;
  }
  if (r_ == eot_) {
    // The last sector of the cylinder was read and no terminal count came.
    st1_ |= ST1_EN;
    ++c_;
    r_ = 1;
    EndRead(ST0_IC_ABNORMAL, 0);
    return;
  }
  ++r_;
  indexPulses_ = 0;
  readStep_ = ReadStep::SearchingId;
  SearchNextId();
}

void Upd765::IndexPulse() {
  if (readStep_ != ReadStep::SearchingId) return;
  // The sector is looked for during two revolutions, from index to index.
  if (++indexPulses_ < 2) return;
  clock_.Cancel(readEvent_);
  st1_ |= idSeen_ ? ST1_ND : ST1_MA;
  EndRead(ST0_IC_ABNORMAL, 0);
}

void Upd765::DriveReadyChanged() {
  if (readStep_ == ReadStep::Idle || readStep_ == ReadStep::WaitForSeeks) return;
  if (!ReadyInput()) EndRead(ST0_IC_ABNORMAL, ST0_NR);
}

void Upd765::EndRead(uint8_t ic, uint8_t st0Flags) {
  clock_.Cancel(readEvent_);
  transferring_ = false;
  readStep_ = ReadStep::Idle;
  dataRegisterFull_ = false;
  const uint8_t st0 = static_cast<uint8_t>(ic | st0Flags | CommandUnitHead());
  EnterResult({st0, st1_, st2_, c_, h_, r_, n_}, true);
}

}  // namespace emulated
