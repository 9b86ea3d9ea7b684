#include "frontend/CylinderLoop.h"

#include "driver/FloppyController.h"
#include "frontend/ConsoleLines.h"
#include "frontend/SectorMap.h"
#include "frontend/SectorOrder.h"
#include "platform/Services.h"

uint8_t TrackBuffer[8192];

namespace {

constexpr uint8_t Escape = 27;
constexpr uint8_t NeverTried = 0x00;  // a key cut the side short before the sector's turn
constexpr uint8_t Unreadable = 0x42;  // "B": the sector's turn came but nothing usable was read

void Fill(uint8_t* bytes, uint16_t count, uint8_t value) {
  for (uint16_t i = 0; i < count; ++i) bytes[i] = value;
}

// A head that mis-reads a track may be a little off it: coming back from a few
// cylinders away lands it afresh.
void Reseek(uint8_t drive, uint8_t cylinder) {
  FdcSeek(drive, cylinder > 4 ? static_cast<uint8_t>(cylinder - 4) : 0);
  FdcSeek(drive, cylinder);
}

// Stopping the motor and spinning it up again re-seats the disk on the spindle.
void CycleMotor(uint8_t drive) {
  FdcMotorsOff();
  TheTimer().Delay(100);
  FdcMotorOn(drive);
}

struct SectorPlace {
  uint8_t drive;
  uint8_t cylinder;
  uint8_t head;
  uint8_t headNumber;  // in the sector ID
  uint8_t sector;
};

// Reads the sector with up to MaxTries tries; the outcome is that of the last.
SectorOutcome TryReading(const SectorPlace& place, const ImagingOptions& options,
                         const DiskProfile& profile) {
  // A key already waiting before the first read stops the sector untried.
  SectorOutcome outcome = {FdcUserBreak, 0, false, 0, 0};
  for (uint8_t attempt = 1; attempt <= options.MaxTries; ++attempt) {
    if (TheKeyboard().KeyWaiting()) break;
    FdcReadSector(static_cast<uint8_t>(place.head * 4 + place.drive), place.cylinder,
                  place.headNumber, place.sector, profile.SizeCode, profile.EndOfTrack);
    outcome.status = FdcStatus;
    outcome.tries = attempt;
    outcome.st1 = ResultBytes[1];
    outcome.st2 = ResultBytes[2];
    if (outcome.status == FdcOk) break;
    TheConsole().WriteChar('.');
    if (options.MotorOffMethod && (attempt == 4 || attempt == 6 || attempt == 8)) {
      CycleMotor(place.drive);
    } else {
      Reseek(place.drive, place.cylinder);
    }
  }
  return outcome;
}

void ShowProgressPrefix(const SectorPlace& place, const DiskProfile& profile) {
  Console& console = TheConsole();
  console.WriteText("Track:");
  console.WriteInt(place.cylinder, 2);
  console.WriteText("  Head:");
  console.WriteInt(place.head, 1);
  console.WriteText("  Sector:");
  console.WriteInt(place.sector, profile.ProgressSectorWidth);
  console.WriteText("  ");
}

void ShowProgressStatus(uint8_t status, bool saved) {
  Console& console = TheConsole();
  console.WriteText(FdcStatusText(status));
  // The padding wipes what is left of an earlier, longer line with dots.
  console.WriteText(saved ? " (saved)     " : "             ");
  console.CarriageReturn();
  if (status != FdcOk) console.LineEnd();
}

void ReadTrackSide(const ImagingOptions& options, const DiskProfile& profile, bool sideOneHeadZero,
                   uint8_t cylinder, uint8_t head) {
  Fill(TrackBuffer, profile.TrackSideBytes, NeverTried);
  BeginSideOrder(options, profile, static_cast<uint8_t>(head * 4 + options.DriveIndex));
  for (uint8_t turn = 0; turn < profile.SectorsPerTrack; ++turn) {
    if (TheKeyboard().KeyWaiting()) break;
    const uint8_t slot = NextSlot();
    const SectorPlace place = {options.DriveIndex, cylinder, head,
                               static_cast<uint8_t>(sideOneHeadZero ? 0 : head),
                               profile.SectorIds[slot]};
    uint8_t* slotBytes = TrackBuffer + slot * profile.SectorBytes;
    ShowProgressPrefix(place, profile);
    Fill(slotBytes, profile.SectorBytes, Unreadable);
    SectorOutcome outcome = TryReading(place, options, profile);
    // A data CRC error still delivers the sector, often with a byte or two
    // wrong, which is better than nothing; a damaged ID field or a missing data
    // mark delivers nothing, and the buffer then holds an older sector.
    const bool delivered = SectorBytesTransferred >= profile.SectorBytes;
    outcome.saved = outcome.status == FdcBadSector && delivered;
    ShowProgressStatus(outcome.status, outcome.saved);
    if (outcome.status == FdcOk || outcome.saved) {
      for (uint16_t i = 0; i < profile.SectorBytes; ++i) slotBytes[i] = SectorBuffer[i];
    }
    RecordSector(cylinder, head, slot, outcome);
    SlotDone(outcome);
  }
}

}  // namespace

void ReadCylinders(const ImagingOptions& options, const DiskProfile& profile, bool sideOneHeadZero,
                   FileHandle imageFile) {
  ResetSectorOrder();
  for (int cylinder = options.FirstTrack; cylinder <= options.LastTrack; ++cylinder) {
    const uint8_t c = static_cast<uint8_t>(cylinder);
    FdcSeek(options.DriveIndex, c);
    for (uint8_t head = 0; head <= 1; ++head) {
      ReadTrackSide(options, profile, sideOneHeadZero, c, head);
      if (!options.TestMode) TheDos().BlockWrite(imageFile, TrackBuffer, profile.TrackSideBytes);
    }
    RecordCylinderDone(c);
    if (TheKeyboard().KeyWaiting() && TheKeyboard().ReadKey() == Escape) {
      RecordEscape(c);
      TheConsole().LineEnd();
      WriteLine("... break pressed");
      break;
    }
  }
}
