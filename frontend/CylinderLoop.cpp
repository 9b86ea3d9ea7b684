#include "frontend/CylinderLoop.h"

#include "base/Services.h"
#include "driver/FloppyController.h"
#include "frontend/ConsoleLines.h"
#include "frontend/LiveProgress.h"
#include "frontend/SectorMap.h"
#include "frontend/SectorOrder.h"
#include "frontend/SectorVote.h"
#include "frontend/SideWriter.h"
#include "textutil/Bytes.h"

namespace {

constexpr uint8_t Escape = 27;
constexpr uint8_t NeverTried = 0x00;  // a key cut the side short before the sector's turn
constexpr uint8_t Unreadable = 0x42;  // "B": the sector's turn came but nothing usable was read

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

uint8_t UnitHead(const SectorPlace& place) { return upd765::UnitHead(place.drive, place.head); }

// Reads the sector with up to MaxTries tries; the outcome is that of the last.
// Each try that delivers the whole sector with a data CRC error is kept as a
// vote: a data CRC error still delivers the sector, often with a byte or two
// wrong, which is better than nothing; a damaged ID field or a missing data mark
// delivers nothing, and the buffer then holds an older sector. With
// `firstStarted`, the first try's READ DATA is on its way already.
SectorOutcome TryReading(sector_vote::Votes& votes, const SectorPlace& place,
                         const ImagingOptions& options, const DiskProfile& profile,
                         bool firstStarted) {
  // A key already waiting before the first read stops the sector untried.
  SectorOutcome outcome = {FdcUserBreak, 0, false, 0, 0};
  for (uint8_t attempt = 1; attempt <= options.MaxTries; ++attempt) {
    if (attempt == 1 && firstStarted) {
      FdcFinishReadSector();
    } else {
      if (TheKeyboard().KeyWaiting()) break;
      FdcReadSector(UnitHead(place), place.cylinder, place.headNumber, place.sector,
                    profile.SizeCode, profile.EndOfTrack);
    }
    outcome.status = FdcStatus;
    outcome.tries = attempt;
    outcome.st1 = ResultBytes[upd765::RESULT_ST1];
    outcome.st2 = ResultBytes[upd765::RESULT_ST2];
    if (outcome.status == FdcOk) break;
    if (outcome.status == FdcBadSector && SectorBytesTransferred >= profile.SectorBytes) {
      votes.Add(SectorBuffer, profile.SectorBytes);
    }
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
  WriteText("Track:");
  console.WriteInt(place.cylinder, 2);
  WriteText("  Head:");
  console.WriteInt(place.head, 1);
  WriteText("  Sector:");
  console.WriteInt(place.sector, profile.ProgressSectorWidth);
  WriteText("  ");
}

void ShowProgressStatus(uint8_t status, bool saved) {
  Console& console = TheConsole();
  console.WriteText(FdcStatusText(status));
  // The padding wipes what is left of an earlier, longer line with dots.
  console.WriteText(saved ? " (saved)     " : "             ");
  console.CarriageReturn();
  if (status != FdcOk) console.LineEnd();
}

}  // namespace

bool HoldsFiller(const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    if (bytes[i] != Unreadable) return false;
  }
  return true;
}

namespace {

// A sector that side 1 does not show under the head number asked for is looked
// for once under the other before it is given up: a look, not a try, so the
// screen and the map count only the tries. When the controller finds it there,
// that number was the right one: the sector gets its tries under it, and the
// rest of the side is read with it.
SectorOutcome LookUnderOtherHeadNumber(RunState& run, const SectorPlace& place,
                                       const ImagingOptions& options, const DiskProfile& profile,
                                       const SectorOutcome& first) {
  SectorPlace other = place;
  other.headNumber = static_cast<uint8_t>(place.headNumber ^ 1);
  FdcReadSector(UnitHead(other), other.cylinder, other.headNumber, other.sector, profile.SizeCode,
                profile.EndOfTrack);
  if (FdcIdAnswer() != FdcIdFound) return first;
  run.cylinder.sideOneOtherHeadNumber = !run.cylinder.sideOneOtherHeadNumber;
  RecordSideOneHeadNumberSwitch(run, place.cylinder);
  SectorOutcome outcome = first;
  if (FdcStatus == FdcOk) {
    outcome.status = FdcOk;
    outcome.st1 = ResultBytes[upd765::RESULT_ST1];
    outcome.st2 = ResultBytes[upd765::RESULT_ST2];
    return outcome;
  }
  outcome = TryReading(run.votes, other, options, profile, false);
  const int tries = first.tries + outcome.tries;
  outcome.tries = static_cast<uint8_t>(tries > 255 ? 255 : tries);
  return outcome;
}

// While a sector passes under the head, the checksums of the side written
// before take the time the program would otherwise spend looking at the flag:
// a piece at a time, until the sector has arrived.
void SpendTheSectorsPassage(KeptSide& kept) {
  while (!FdcCommandEnded() && SumPieceOfSide(kept)) {
  }
}

// The tries of the sector in a slot, and what its bytes become. In a pass over an
// image made before (`inImage`) the slot holds the image's bytes, which are only
// ever made better: by a clean read, or by the reads with a CRC error, with
// the data saved before as one more vote. With `started`, the first try's
// READ DATA is on its way, and the sector's line begins while it passes.
SectorOutcome ReadSlot(RunState& run, const SectorPlace& place, const ImagingOptions& options,
                       const DiskProfile& profile, uint8_t slot, uint8_t* slotBytes, bool inImage,
                       bool started) {
  ShowProgressPrefix(place, profile);
  if (!inImage) FillBytes(slotBytes, Unreadable, profile.SectorBytes);
  // The map says which sectors hold data saved before; their bytes cannot
  // (saved data is often all zeros, or all one value).
  const bool earlier = inImage && SectorHoldsSavedData(run, place.cylinder, place.head, slot);
  run.votes.Begin(profile, earlier ? slotBytes : nullptr);
  if (started) SpendTheSectorsPassage(run.kept);
  SectorOutcome outcome = TryReading(run.votes, place, options, profile, started);
  if (place.head == 1 && profile.ChecksSideOneHeadId && outcome.status == FdcSectorNotFound) {
    outcome = LookUnderOtherHeadNumber(run, place, options, profile, outcome);
  }
  outcome.reads = run.votes.Reads();
  if (outcome.status == FdcOk) {
    // Out of the DMA buffer at once: the next READ DATA goes out next.
    CopyBytes(slotBytes, SectorBuffer, profile.SectorBytes);
  } else if (outcome.reads > 0) {
    // Whatever the last try found, the data of the tries that delivered it is
    // kept: the sector is a bad one, saved.
    outcome.saved = true;
    outcome.status = FdcBadSector;
    outcome.withEarlier = earlier;
    outcome.differing = run.votes.Combine(slotBytes, profile.SectorBytes);
  } else {
    outcome.keptEarlier = earlier;
    outcome.imageKept = inImage;
    outcome.untouched = inImage && outcome.tries == 0;
  }
  return outcome;
}

// The end of the line of the sector read last, its place in the record and the
// running count.
void ShowSector(RunState& run) {
  CylinderWork& work = run.cylinder;
  if (!work.sectorDue) return;
  work.sectorDue = false;
  ShowProgressStatus(work.outcome.status, work.outcome.saved);
  RecordSector(run, work.place.cylinder, work.place.head, work.slot, work.outcome);
  run.progress.Sector(work.place.cylinder, work.outcome.status == FdcOk);
}

// Where a side is read into the profile's TrackBuffer, and what the buffer
// held of it before its first read (in a pass over an image made before, the
// image's bytes).
struct SideInBuffer {
  FileHandle image;
  bool update;
  uint32_t start;     // in the image file
  uint32_t imageEnd;  // the image's length so far
  uint16_t inImage;   // slots the image holds whole
};

// A pass over an image made before: the side as the image holds it, and how
// many of its slots the image holds whole.
uint16_t LoadSide(const SideInBuffer& side, const DiskProfile& profile) {
  if (side.start >= side.imageEnd) return 0;
  TheDos().SeekFile(side.image, side.start);
  const uint16_t got = TheDos().BlockRead(side.image, profile.TrackBuffer, profile.TrackSideBytes);
  return static_cast<uint16_t>(got / profile.SectorBytes);
}

// TrackBuffer becomes the new side: the side before it goes, and it starts as
// zeros (a sector a key cuts short stays so), or as the image holds it.
void PrepareSide(RunState& run, SideInBuffer& side, const DiskProfile& profile) {
  ShowSector(run);
  CylinderWork& work = run.cylinder;
  if (work.sideReadDue) HandOverSide(run, work.sideReadStart);
  work.sideReadDue = false;
  FillBytes(profile.TrackBuffer, NeverTried, profile.TrackSideBytes);
  side.inImage = side.update ? LoadSide(side, profile) : 0;
}

// One side into the profile's TrackBuffer; gives whether any of its sectors was
// read. Each sector's first READ DATA is handed to the controller as soon as
// the sector before it is out of the DMA buffer, and the rest of that one's
// work (its line, its record, the buffer made ready for a new side) is done
// while the new one passes under the head. In a pass over an image made
// before, the side starts as the image holds it and only the sectors the
// record wants are read.
bool ReadTrackSide(RunState& run, const ImagingOptions& options, const DiskProfile& profile,
                   uint8_t cylinder, uint8_t head, SideInBuffer& side) {
  bool sideOneHeadZero = run.sideOneHeadZero;
  if (head == 1 && run.cylinder.sideOneOtherHeadNumber) sideOneHeadZero = !sideOneHeadZero;
  bool read = false;
  bool wanted = false;
  for (uint8_t slot = 0; slot < profile.SectorsPerTrack && !wanted; ++slot)
    wanted = SectorNeedsReading(run, cylinder, head, slot);
  if (!wanted) {
    PrepareSide(run, side, profile);
    return false;
  }
  run.order.BeginSide(options, profile, upd765::UnitHead(options.DriveIndex, head));
  bool prepared = false;
  for (uint8_t turn = 0; turn < profile.SectorsPerTrack; ++turn) {
    if (TheKeyboard().KeyWaiting()) break;
    const uint8_t slot = run.order.NextSlot();
    if (!SectorNeedsReading(run, cylinder, head, slot)) continue;
    const SectorPlace place = {options.DriveIndex, cylinder, head,
                               static_cast<uint8_t>(sideOneHeadZero ? 0 : head),
                               profile.SectorIds[slot]};
    // A key already waiting stops the sector before its first read.
    const bool started = !TheKeyboard().KeyWaiting();
    if (started) {
      FdcStartReadSector(UnitHead(place), place.cylinder, place.headNumber, place.sector,
                         profile.SizeCode, profile.EndOfTrack);
    }
    if (!prepared) {
      PrepareSide(run, side, profile);
      prepared = true;
    } else {
      ShowSector(run);
    }
    const SectorOutcome outcome =
        ReadSlot(run, place, options, profile, slot,
                 profile.TrackBuffer + slot * profile.SectorBytes, slot < side.inImage, started);
    CylinderWork& work = run.cylinder;
    work.sectorDue = true;
    work.place = place;
    work.slot = slot;
    work.outcome = outcome;
    run.order.SlotDone(outcome);
    read = true;
  }
  if (!prepared) PrepareSide(run, side, profile);
  return read;
}

// Both sides of a cylinder are in: once written, and on the disk, the map says
// so (the sectors are on the disk before the map says that they are).
void FinishCylinder(RunState& run, FileHandle imageFile) {
  ShowSector(run);
  CylinderWork& work = run.cylinder;
  if (!work.cylinderDue) return;
  work.cylinderDue = false;
  WriteKeptSide(run);
  if (work.sideReadDue) HandOverSide(run, work.sideReadStart);
  work.sideReadDue = false;
  WriteKeptSide(run);
  if (work.cylinderWritten) {
    NoteWriting(run, WritingImage);
    TheDos().CommitFile(imageFile);
    NoteWriting(run, WritingNothing);
  }
  work.cylinderWritten = false;
  RecordCylinderDone(run, work.cylinderDueNumber);
}

// The seek to the next cylinder, and while its head settles, the work of the
// cylinder before that waits for no sector.
void SeekAndFinishCylinder(RunState& run, uint8_t drive, uint8_t cylinder, FileHandle imageFile) {
  FdcSeekUnsettled(drive, cylinder);
  FinishCylinder(run, imageFile);
  while (!FdcHeadSettled() && SumPieceOfSide(run.kept)) {
  }
  FdcSettle();
}

}  // namespace

void ReadCylinders(RunState& run, const ImagingOptions& options, const DiskProfile& profile,
                   FileHandle imageFile) {
  run.order.Reset();
  CylinderWork& work = run.cylinder;
  work.sideOneOtherHeadNumber = false;
  work.sectorDue = false;
  work.sideReadDue = false;
  work.cylinderDue = false;
  work.cylinderWritten = false;
  const bool update = options.UpdatePass;
  BeginSideWriter(run, profile, imageFile, update);
  SideInBuffer side = {imageFile, update, 0, update ? TheDos().FileSize(imageFile) : 0, 0};
  for (int cylinder = options.FirstTrack; cylinder <= options.LastTrack; ++cylinder) {
    const uint8_t c = static_cast<uint8_t>(cylinder);
    bool wanted = !update;
    for (uint8_t slot = 0; slot < 2 * profile.SectorsPerTrack && !wanted; ++slot) {
      wanted = SectorNeedsReading(run, c, static_cast<uint8_t>(slot / profile.SectorsPerTrack),
                                  static_cast<uint8_t>(slot % profile.SectorsPerTrack));
    }
    if (wanted) {
      SeekAndFinishCylinder(run, options.DriveIndex, c, imageFile);
    } else {
      FinishCylinder(run, imageFile);
    }
    for (uint8_t head = 0; head <= 1 && wanted; ++head) {
      side.start = (static_cast<uint32_t>(cylinder - options.FirstTrack) * 2 + head) *
                   profile.TrackSideBytes;
      const bool read = ReadTrackSide(run, options, profile, c, head, side);
      if (options.TestMode) continue;
      // A side is written whole even when a key cut it short, so the image
      // always holds whole track sides; a later pass writes a side again only
      // when it read some of it, or when the image does not hold it yet.
      if (update && !read && side.inImage == profile.SectorsPerTrack) continue;
      work.sideReadDue = true;
      work.sideReadStart = side.start;
      if (side.start + profile.TrackSideBytes > side.imageEnd)
        side.imageEnd = side.start + profile.TrackSideBytes;
      work.cylinderWritten = true;
    }
    work.cylinderDue = true;
    work.cylinderDueNumber = c;
    if (TheKeyboard().KeyWaiting() && TheKeyboard().ReadKey() == Escape) {
      FinishCylinder(run, imageFile);
      RecordEscape(run, c);
      TheConsole().LineEnd();
      WriteLine("... break pressed");
      break;
    }
  }
  FinishCylinder(run, imageFile);
  FinishSides(run);
}
