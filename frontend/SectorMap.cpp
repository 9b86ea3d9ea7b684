#include "frontend/SectorMap.h"

#include "driver/FloppyController.h"
#include "frontend/SectorRecord.h"
#include "textutil/TextUtil.h"

namespace sector_map {

Record record;
ShortText imageText;
ShortText mapText;
uint8_t sectorStatus[MostSectors];
ListedSector listed[MostListed];

}  // namespace sector_map

using namespace sector_map;

ShortText MapFileName(const ShortText& imageName, const DiskProfile& profile) {
  int nameStart = 1;
  for (int i = imageName.Length(); i >= 1; --i) {
    const uint8_t character = imageName.At(i);
    if (character == '\\' || character == ':' || character == '/') {
      nameStart = i + 1;
      break;
    }
  }
  // The extension starts at the first dot of the name, as DOS sees it.
  int dot = nameStart;
  while (dot <= imageName.Length() && imageName.At(dot) != '.') ++dot;
  ShortText name = SubRange(imageName, 1, static_cast<int16_t>(dot - 1));
  // A name that is all extension would leave a bare ".map".
  if (dot == nameStart) name.Append(PathPart(profile.DefaultImageName, PathName));
  if (name.Length() + 4 > ShortText::Capacity) return ShortText();
  return name.Append(".map");
}

void BeginSectorMap(const ImagingOptions& options, const DiskProfile& profile, uint8_t dataRate,
                    bool sideOneHeadZero, const ShortText& label, const ShortText& image) {
  record = Record{};
  record.profile = &profile;
  record.drive = options.DriveIndex;
  record.firstTrack = options.FirstTrack;
  const int cylinders = options.LastTrack - options.FirstTrack + 1;
  const int mostCylinders = MostSectors / (2 * profile.SectorsPerTrack);
  record.cylinders = static_cast<uint8_t>(cylinders < 0               ? 0
                                          : cylinders > mostCylinders ? mostCylinders
                                                                      : cylinders);
  record.maxTries = options.MaxTries;
  record.motorOffMethod = options.MotorOffMethod;
  record.sideOneHeadZero = sideOneHeadZero;
  record.dataRate = dataRate;
  for (int i = 1; i <= label.Length() && record.labelLength < MostLabelBytes; ++i) {
    record.label[record.labelLength++] = label.At(i);
  }
  for (uint16_t i = 0; i < MostSectors; ++i) sectorStatus[i] = NotRead;
  imageText = image;
  mapText = ShortText();
  record.map = MapOff;
  record.active = true;
  SetStopHandler(ReportStop);

  if (LowerText(TheDos().Setting("DISC_MAP")) == "off") return;
  mapText = MapFileName(image, profile);
  if (mapText.Empty()) {
    record.map = MapNameTooLong;
    return;
  }
  record.map = MapNotCreated;
  mapText = UniqueFileName(mapText);
  record.mapFile = CreateChosenFile(mapText);
  record.map = MapOpen;
  WriteMap();
}

void RecordSector(uint8_t cylinder, uint8_t head, uint8_t slot, const SectorOutcome& outcome) {
  if (!record.active || cylinder < record.firstTrack) return;
  const uint16_t index =
      static_cast<uint16_t>((cylinder - record.firstTrack) * SectorsPerCylinder() +
                            head * record.profile->SectorsPerTrack + slot);
  if (index >= TotalSectors()) return;
  if (outcome.status == FdcOk) {
    sectorStatus[index] = ReadClean;
    return;
  }
  sectorStatus[index] = outcome.saved ? SavedWithCrcError : Lost;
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
  WriteMap();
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
  if (record.map == MapOpen) TheDos().CloseFile(record.mapFile);
}
