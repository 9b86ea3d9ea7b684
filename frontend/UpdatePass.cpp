#include "frontend/UpdatePass.h"

#include "driver/FloppyController.h"
#include "frontend/CylinderLoop.h"
#include "frontend/MapReader.h"
#include "frontend/ProgramReport.h"
#include "frontend/SectorMap.h"
#include "frontend/SectorRecord.h"
#include "textutil/TextUtil.h"

using namespace sector_map;

namespace {

ShortText DriveText(uint8_t drive) {
  ShortText text = "the disk in drive ";
  return text.Append(static_cast<uint8_t>('A' + drive)).Append(":");
}

}  // namespace

const char* UpdatePassRefusal(const ImagingOptions& options) {
  if (!options.UpdatePass) return nullptr;
  if (options.TestMode) {
    return "/u reads into an image made earlier, and /t makes no image: they cannot go together";
  }
  if (!MapWanted()) {
    return "/u reads what the map beside the image lists as missing, and DISC_MAP=off turns the "
           "map off: they cannot go together";
  }
  return nullptr;
}

FileHandle BeginUpdatePass(ImagingOptions& options, const DiskProfile& profile, uint8_t dataRate,
                           bool sideOneHeadZero, const ShortText& label, bool labelRead) {
  const ShortText& image = options.ImageName;
  // The label and the label sector are all that tells the disk here: without
  // them two different disks could be merged into one image.
  if (!labelRead) {
    ProgramReport(profile, DriveText(options.DriveIndex) +
                               " has a label sector that cannot be read, and without it nothing "
                               "shows that it is the disk of " +
                               image + "; both files are as they were");
    return -1;
  }
  const ShortText map = MapFileName(image, profile);
  const FileHandle file = TheDos().OpenFile(image, true);
  if (file < 0) {
    ProgramReport(profile, image + ": there is no such image to update (or it cannot be opened)");
    return -1;
  }
  const uint32_t size = TheDos().FileSize(file);
  MapFacts facts{};
  ShortText why;
  if (map.Empty()) why = "the name of its map would be too long";
  if (map.Empty() || !ReadMapFile(map, image, profile, size, facts, why)) {
    TheDos().CloseFile(file);
    ProgramReport(profile, (map.Empty() ? ShortText("its map") : map) +
                               " cannot be used to update " + image + ": " + why);
    return -1;
  }

  // Two different disks must never be merged into one image: the label, and
  // the label sector itself when the image holds it read clean, are the disk's
  // fingerprint.
  const ShortText shownNow = ShownInMap(label.Bytes(), label.Length());
  const ShortText shownThen = ShownInMap(facts.label, facts.labelLength);
  bool same = shownNow == shownThen;
  ShortText differs = ": its label is [" + shownNow + "], the image's [" + shownThen + "]";
  uint8_t labelSlot = 0;
  while (labelSlot < profile.SectorsPerTrack && profile.SectorIds[labelSlot] != profile.LabelSector)
    ++labelSlot;
  const uint16_t bytes = profile.SectorBytes;
  if (same && facts.firstTrack == 0 && labelSlot < profile.SectorsPerTrack &&
      SectorStatus(static_cast<uint16_t>(labelSlot)) == ReadClean) {
    TheDos().SeekFile(file, static_cast<uint32_t>(labelSlot) * bytes);
    const uint16_t got = TheDos().BlockRead(file, profile.TrackBuffer, bytes);
    for (uint16_t i = 0; i < bytes && same; ++i)
      same = got == bytes && profile.TrackBuffer[i] == SectorBuffer[i];
    differs = ": its label sector is not the one in the image";
  }
  if (!same) {
    TheDos().CloseFile(file);
    ProgramReport(profile,
                  DriveText(options.DriveIndex) + " is not the disk of " + image + differs);
    return -1;
  }

  // The map says "-" both of a sector saved with a CRC error and of one that
  // holds the filler: the image tells which.
  for (uint32_t i = 0; i < MostSectors; ++i) {
    if (SectorStatus(static_cast<uint16_t>(i)) != Lost || (i + 1) * bytes > size) continue;
    TheDos().SeekFile(file, i * bytes);
    if (TheDos().BlockRead(file, profile.TrackBuffer, bytes) == bytes &&
        HoldsSavedData(profile.TrackBuffer, bytes))
      SetSectorStatus(static_cast<uint16_t>(i), SavedWithCrcError);
  }

  // /m may take the image to more cylinders; without it the pass goes over as
  // many as the map covers.
  const uint8_t lastTrack =
      options.LastTrack > facts.lastTrack ? options.LastTrack : facts.lastTrack;
  BeginUpdateMap(options, profile, dataRate, sideOneHeadZero, label, image, map, facts.firstTrack,
                 lastTrack, static_cast<uint8_t>(facts.pass + 1));
  options.FirstTrack = facts.firstTrack;
  options.LastTrack = lastTrack;
  return file;
}
