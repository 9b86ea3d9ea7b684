#include "frontend/SectorMap.h"

#include "driver/FloppyController.h"
#include "frontend/MapWriter.h"
#include "frontend/RunSummary.h"
#include "textutil/TextUtil.h"

using namespace sector_map;

namespace {

// The new map's name, numbered when a run stopped while writing one left it
// behind.
ShortText NewMapName(const ShortText& map) { return UniqueFileName(NewMapFileName(map)); }

// The map of the run's map name is written from now on, each time whole under
// the new name.
void OpenMap(RunState& run) {
  // Made in a local first: a text returned straight into a variable of the
  // run's would take a temporary of the compiler's own, which the DOS build
  // aligns to 16 bytes at the cost of a realigned stack frame.
  const ShortText newMap = NewMapName(run.map);
  run.newMap = newMap;
  run.record.map = MapOpen;
}

void BeginRecord(RunState& run, const ImagingOptions& options, const DiskProfile& profile,
                 uint8_t dataRate, const ShortText& label, const ShortText& image,
                 uint8_t firstTrack, uint8_t lastTrack) {
  Record& record = run.record;
  record = Record{};
  record.profile = &profile;
  record.drive = options.DriveIndex;
  record.firstTrack = firstTrack;
  const int cylinders = lastTrack - firstTrack + 1;
  const int mostCylinders = MostRunSectors / (2 * profile.SectorsPerTrack);
  record.cylinders = static_cast<uint8_t>(cylinders < 0               ? 0
                                          : cylinders > mostCylinders ? mostCylinders
                                                                      : cylinders);
  record.maxTries = options.MaxTries;
  record.motorOffMethod = options.MotorOffMethod;
  record.sideOneHeadZero = run.sideOneHeadZero;
  record.dataRate = dataRate;
  record.pass = 1;
  for (int i = 1; i <= label.Length() && record.labelLength < MostLabelBytes; ++i) {
    record.label[record.labelLength++] = label.At(i);
  }
  run.image = image;
  run.map = ShortText();
  record.map = MapOff;
  record.active = true;
  ReportIfStopped(run);
}

uint16_t SectorIndex(const RunState& run, uint8_t cylinder, uint8_t head, uint8_t slot) {
  return static_cast<uint16_t>((cylinder - run.record.firstTrack) * SectorsPerCylinder(run) +
                               head * run.record.profile->SectorsPerTrack + slot);
}

}  // namespace

ShortText MapFileName(const ShortText& imageName, const DiskProfile& profile) {
  const int dot = LastExtensionDot(imageName);
  ShortText name = dot > 0 ? SubRange(imageName, 1, static_cast<int16_t>(dot - 1)) : imageName;
  // A name that is all extension would leave a bare ".map".
  if (dot == FileNameStart(imageName)) name.Append(PathPart(profile.DefaultImageName, PathName));
  // Checked before appending, so a name is never cut; the empty result is what BeginSectorMap
  // reports as too long.
  if (name.Length() + 4 > ShortText::Capacity) return ShortText();
  return name.Append(".map");
}

ShortText NewMapFileName(const ShortText& map) {
  ShortText name = SubRange(map, 1, static_cast<int16_t>(map.Length() - 4));
  return name.Append(".mp~");
}

// Only "off", in any case, turns the map off; other values leave it on.
bool MapWanted() { return LowerText(TheDos().Setting("DISC_MAP")) != "off"; }

ShortText PlannedMapName(const ShortText& imageName, const DiskProfile& profile) {
  if (!MapWanted()) return ShortText();
  const ShortText map = MapFileName(imageName, profile);
  // An image named like its own map (old.map) has no room for one.
  if (LowerText(map) == LowerText(imageName)) return ShortText();
  return map;
}

void BeginSectorMap(RunState& run, const ImagingOptions& options, const DiskProfile& profile,
                    uint8_t dataRate, const ShortText& label, const ShortText& image,
                    FileHandle mapFile, bool labelRead) {
  BeginRecord(run, options, profile, dataRate, label, image, options.FirstTrack, options.LastTrack);
  Record& record = run.record;
  record.labelUnread = !labelRead;
  run.statuses.Clear();

  if (!MapWanted()) return;
  const ShortText map = MapFileName(image, profile);
  if (map.Empty()) {
    record.map = MapNameTooLong;
    return;
  }
  run.map = map;
  // No map file when the image itself has the map's name (old.map).
  record.map = MapNotCreated;
  if (mapFile < 0) return;
  // The map's name was taken with the image's, as their pair: each map from now
  // on is written whole beside it and renamed over it.
  TheDos().CloseFile(mapFile);
  OpenMap(run);
  WriteMap(run);
}

void BeginUpdateMap(RunState& run, const ImagingOptions& options, const DiskProfile& profile,
                    uint8_t dataRate, const ShortText& label, const ShortText& image,
                    const ShortText& map, uint8_t firstTrack, uint8_t lastTrack, uint32_t pass) {
  BeginRecord(run, options, profile, dataRate, label, image, firstTrack, lastTrack);
  run.record.pass = pass;
  run.map = map;
  OpenMap(run);
  // The map beside the image holds the statuses just read from it.
  StatusesMapped(run);
}

bool SectorNeedsReading(const RunState& run, uint8_t cylinder, uint8_t head, uint8_t slot) {
  const Record& record = run.record;
  if (!record.active || record.pass == 1 || cylinder < record.firstTrack) return true;
  const uint16_t index = SectorIndex(run, cylinder, head, slot);
  return index >= TotalSectors(run) || run.statuses.At(index) != ReadClean;
}

bool SectorHoldsSavedData(const RunState& run, uint8_t cylinder, uint8_t head, uint8_t slot) {
  const Record& record = run.record;
  if (!record.active || record.pass == 1 || cylinder < record.firstTrack) return false;
  const uint16_t index = SectorIndex(run, cylinder, head, slot);
  return index < TotalSectors(run) && run.statuses.At(index) == SavedWithCrcError;
}

uint16_t SectorsToRead(const RunState& run) {
  uint16_t count = 0;
  for (uint16_t i = 0; i < TotalSectors(run); ++i) {
    if (run.statuses.At(i) != ReadClean) ++count;
  }
  return count;
}

void RecordSector(RunState& run, uint8_t cylinder, uint8_t head, uint8_t slot,
                  const SectorOutcome& outcome) {
  Record& record = run.record;
  if (!record.active || cylinder < record.firstTrack) return;
  const uint16_t index = SectorIndex(run, cylinder, head, slot);
  if (index >= TotalSectors(run) || outcome.untouched) return;
  record.changed = true;
  if (outcome.tries > 0) ++record.passTried;
  if (outcome.status == FdcOk) {
    run.statuses.Set(index, ReadClean);
    ++record.passClean;
    return;
  }
  run.statuses.Set(static_cast<uint16_t>(index),
                   outcome.saved || outcome.keptEarlier ? SavedWithCrcError : Lost);
  if (record.listedCount < MostListed) {
    run.listed[record.listedCount++] = {cylinder, head, record.profile->SectorIds[slot], outcome};
  } else {
    ++record.unlisted;
  }
}

void RecordCylinderDone(RunState& run, uint8_t cylinder) {
  Record& record = run.record;
  if (!record.active) return;
  const int done = cylinder - record.firstTrack + 1;
  if (done < 1 || done > record.cylinders) return;
  record.cylindersDone = static_cast<uint8_t>(done);
  // A later pass leaves most cylinders as they were: their map stays as it is.
  if (record.pass == 1 || record.changed) WriteMap(run);
  record.changed = false;
}

void RecordSideOneHeadNumberSwitch(RunState& run, uint8_t cylinder) {
  Record& record = run.record;
  if (!record.active) return;
  record.sideOneHeadZero = !record.sideOneHeadZero;
  record.sideOneSwitched = true;
  record.sideOneSwitchCylinder = cylinder;
}

void RecordEscape(RunState& run, uint8_t cylinder) {
  Record& record = run.record;
  if (!record.active) return;
  record.escape = true;
  record.escapeCylinder = cylinder;
}

void EndSectorMap(RunState& run) {
  if (!run.record.active) return;
  run.record.ended = true;
  WriteMap(run);
}
