#include "frontend/SectorMap.h"

#include "driver/FloppyController.h"
#include "frontend/SectorRecord.h"
#include "textutil/TextUtil.h"

namespace sector_map {

Record record;
ShortText imageText;
ShortText mapText;
ShortText newMapText;
uint8_t sectorStatusBits[(MostRunSectors + 3) / 4];
uint8_t mappedStatusBits[(MostRunSectors + 3) / 4];
ListedSector listed[MostListed] = {};

MapRun MapRunFrom(unsigned index, unsigned end, bool mapped) {
  const uint8_t* const bits = mapped ? mappedStatusBits : sectorStatusBits;
  unsigned known = end;
  if (record.pass == 1)
    known = (mapped ? record.mapCylindersDone : record.cylindersDone) * SectorsPerCylinder();
  if (known > end) known = end;
  unsigned status = NotRead;
  for (const unsigned first = index; index < known;) {
    const unsigned here = bits[index / 4] >> (index % 4 * 2) & 3;
    if (index == first) status = here;
    if (here != status) break;
    ++index;
    while (index % 4 == 0 && index + 4 <= known && bits[index / 4] == status * 0x55) index += 4;
  }
  if (index >= known && status == NotRead) index = end;
  return MapRun{static_cast<uint16_t>(index), static_cast<uint8_t>(status)};
}

}  // namespace sector_map

using namespace sector_map;

namespace {

// The new map's name: the map's with ".mp~" for ".map" (ZXGAMES.mp~), numbered
// when a run stopped while writing one left it behind.
ShortText NewMapName(const ShortText& map) {
  ShortText name = SubRange(map, 1, static_cast<int16_t>(map.Length() - 4));
  return UniqueFileName(name.Append(".mp~"));
}

// The map of mapText is written from now on, each time whole under the new name.
void OpenMap() {
  // Made in a local first: a text returned straight into a variable of the
  // file's would take a temporary of the compiler's own, which the DOS build
  // aligns to 16 bytes at the cost of a realigned stack frame.
  const ShortText newMap = NewMapName(mapText);
  newMapText = newMap;
  record.map = MapOpen;
}

void BeginRecord(const ImagingOptions& options, const DiskProfile& profile, uint8_t dataRate,
                 bool sideOneHeadZero, const ShortText& label, const ShortText& image,
                 uint8_t firstTrack, uint8_t lastTrack) {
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
  record.sideOneHeadZero = sideOneHeadZero;
  record.dataRate = dataRate;
  record.pass = 1;
  record.mapFile = -1;
  for (int i = 1; i <= label.Length() && record.labelLength < MostLabelBytes; ++i) {
    record.label[record.labelLength++] = label.At(i);
  }
  imageText = image;
  mapText = ShortText();
  record.map = MapOff;
  record.active = true;
  SetStopHandler(ReportStop);
}

uint16_t SectorIndex(uint8_t cylinder, uint8_t head, uint8_t slot) {
  return static_cast<uint16_t>((cylinder - record.firstTrack) * SectorsPerCylinder() +
                               head * record.profile->SectorsPerTrack + slot);
}

}  // namespace

ShortText MapFileName(const ShortText& imageName, const DiskProfile& profile) {
  const int dot = LastExtensionDot(imageName);
  ShortText name = dot > 0 ? SubRange(imageName, 1, static_cast<int16_t>(dot - 1)) : imageName;
  // A name that is all extension would leave a bare ".map".
  if (dot == FileNameStart(imageName)) name.Append(PathPart(profile.DefaultImageName, PathName));
  if (name.Length() + 4 > ShortText::Capacity) return ShortText();
  return name.Append(".map");
}

ShortText ShownInMap(const uint8_t* bytes, uint8_t count) {
  ShortText shown;
  for (uint8_t i = 0; i < count; ++i) shown.Append(ShownByte(bytes[i]));
  return shown;
}

bool MapWanted() { return LowerText(TheDos().Setting("DISC_MAP")) != "off"; }

ShortText PlannedMapName(const ShortText& imageName, const DiskProfile& profile) {
  if (!MapWanted()) return ShortText();
  const ShortText map = MapFileName(imageName, profile);
  // An image named like its own map (old.map) has no room for one.
  if (LowerText(map) == LowerText(imageName)) return ShortText();
  return map;
}

void BeginSectorMap(const ImagingOptions& options, const DiskProfile& profile, uint8_t dataRate,
                    bool sideOneHeadZero, const ShortText& label, const ShortText& image,
                    FileHandle mapFile, bool labelRead) {
  BeginRecord(options, profile, dataRate, sideOneHeadZero, label, image, options.FirstTrack,
              options.LastTrack);
  record.labelUnread = !labelRead;
  ClearSectorStatuses();

  if (!MapWanted()) return;
  const ShortText map = MapFileName(image, profile);
  if (map.Empty()) {
    record.map = MapNameTooLong;
    return;
  }
  mapText = map;
  // No map file when the image itself has the map's name (old.map).
  record.map = MapNotCreated;
  if (mapFile < 0) return;
  // The map's name was taken with the image's, as their pair: each map from now
  // on is written whole beside it and renamed over it.
  TheDos().CloseFile(mapFile);
  OpenMap();
  WriteMap();
}

void BeginUpdateMap(const ImagingOptions& options, const DiskProfile& profile, uint8_t dataRate,
                    bool sideOneHeadZero, const ShortText& label, const ShortText& image,
                    const ShortText& map, uint8_t firstTrack, uint8_t lastTrack, uint32_t pass) {
  BeginRecord(options, profile, dataRate, sideOneHeadZero, label, image, firstTrack, lastTrack);
  record.pass = pass;
  mapText = map;
  OpenMap();
  // The map beside the image holds the statuses just read from it.
  StatusesMapped();
}

bool SectorNeedsReading(uint8_t cylinder, uint8_t head, uint8_t slot) {
  if (!record.active || record.pass == 1 || cylinder < record.firstTrack) return true;
  const uint16_t index = SectorIndex(cylinder, head, slot);
  return index >= TotalSectors() || SectorStatus(index) != ReadClean;
}

bool SectorHoldsSavedData(uint8_t cylinder, uint8_t head, uint8_t slot) {
  if (!record.active || record.pass == 1 || cylinder < record.firstTrack) return false;
  const uint16_t index = SectorIndex(cylinder, head, slot);
  return index < TotalSectors() && SectorStatus(index) == SavedWithCrcError;
}

void NoteWriting(uint8_t what) { record.writing = what; }

uint16_t SectorsToRead() {
  uint16_t count = 0;
  for (uint16_t i = 0; i < TotalSectors(); ++i) {
    if (SectorStatus(i) != ReadClean) ++count;
  }
  return count;
}

void RecordSector(uint8_t cylinder, uint8_t head, uint8_t slot, const SectorOutcome& outcome) {
  if (!record.active || cylinder < record.firstTrack) return;
  const uint16_t index = SectorIndex(cylinder, head, slot);
  if (index >= TotalSectors() || outcome.untouched) return;
  record.changed = true;
  if (outcome.tries > 0) ++record.passTried;
  if (outcome.status == FdcOk) {
    SetSectorStatus(index, ReadClean);
    ++record.passClean;
    return;
  }
  SetSectorStatus(static_cast<uint16_t>(index),
                  outcome.saved || outcome.keptEarlier ? SavedWithCrcError : Lost);
  if (record.listedCount < MostListed) {
    listed[record.listedCount++] = {cylinder, head, record.profile->SectorIds[slot], outcome};
  } else {
    ++record.unlisted;
  }
}

void RecordCylinderDone(uint8_t cylinder) {
  if (!record.active) return;
  const int done = cylinder - record.firstTrack + 1;
  if (done < 1 || done > record.cylinders) return;
  record.cylindersDone = static_cast<uint8_t>(done);
  // A later pass leaves most cylinders as they were: their map stays as it is.
  if (record.pass == 1 || record.changed) WriteMap();
  record.changed = false;
}

void RecordSideOneHeadNumberSwitch(uint8_t cylinder) {
  if (!record.active) return;
  record.sideOneHeadZero = !record.sideOneHeadZero;
  record.sideOneSwitched = true;
  record.sideOneSwitchCylinder = cylinder;
}

void RecordEscape(uint8_t cylinder) {
  if (!record.active) return;
  record.escape = true;
  record.escapeCylinder = cylinder;
}

void EndSectorMap() {
  if (!record.active) return;
  record.ended = true;
  WriteMap();
}
