#include "frontend/UpdatePass.h"

#include "driver/FloppyController.h"
#include "frontend/ConsoleLines.h"
#include "frontend/CylinderLoop.h"
#include "frontend/ImageReview.h"
#include "frontend/MapFormat.h"
#include "frontend/MapReader.h"
#include "frontend/ProgramReport.h"
#include "frontend/SectorMap.h"
#include "textutil/Checksums.h"
#include "textutil/TextUtil.h"

using namespace sector_map;

namespace {

// What a refusal says, made in place a piece at a time: each text joined with
// + would be a copy of its own, and the DOS programs' code is tight.
ShortText said;

ShortText& Said(const ShortText& first) {
  said = first;
  return said;
}

// "the disk in drive A: is not the disk of IMAGE: "
ShortText& NotTheDisk(uint8_t drive, const ShortText& image, const char* is) {
  return Said("the disk in drive ")
      .Append(static_cast<uint8_t>('A' + drive))
      .Append(is)
      .Append(image)
      .Append(": ");
}

// Why the image could not be opened to update it, as the user can act on it.
void SayImageTrouble(const ShortText& image, const ShortText& map, OpenTrouble trouble) {
  Said(image);
  switch (trouble) {
    case OpenTrouble::Missing:
      said.Append(": there is no such image to update");
      break;
    case OpenTrouble::Directory:
      said.Append(" is a directory, not an image to update");
      break;
    case OpenTrouble::NotAFile:
      said.Append(" is no file (a FIFO or a device): there is no image to update");
      break;
    case OpenTrouble::ReadOnly:
      said.Append(
          " is read-only (on a file system mounted read-only, or marked so): /u writes into the "
          "image");
      break;
    case OpenTrouble::NoPermission:
      said.Append(" cannot be updated: there is no permission to write it");
      break;
    case OpenTrouble::InUse:
      said.Append(" and ").Append(map).Append(
          " are in use: another run is using them; wait until it ends");
      break;
    case OpenTrouble::Denied:
      said.Append(" cannot be opened to write it: another run is using it, or it is read-only");
      break;
    default:
      said.Append(" cannot be opened to update it");
  }
}

// Whether the sector's bytes in the image are those in SectorBuffer.
bool ImageHolds(FileHandle file, uint32_t index, const DiskProfile& profile) {
  const uint16_t bytes = profile.SectorBytes;
  TheDos().SeekFile(file, index * bytes);
  if (TheDos().BlockRead(file, profile.TrackBuffer, bytes) != bytes) return false;
  for (uint16_t i = 0; i < bytes; ++i) {
    if (profile.TrackBuffer[i] != SectorBuffer[i]) return false;
  }
  return true;
}

// The read-back of clean sectors spread over the disk, the check that does
// not rest on the first track alone: two disks copied from one master share
// their label and their catalogue, and differ further in.
struct ReadBack {
  uint8_t tried = 0;     // sectors the map has as read clean, read from the disk
  uint8_t readable = 0;  // of those, read clean now
  bool differs = false;  // one of them is not what the image holds
  uint8_t cylinder = 0, head = 0, sector = 0;  // the one that differs
};

// Every band of this many cylinders gives one sector a side.
constexpr uint8_t BandCylinders = 8;

// Reads a sector with the run's tries; a sector of side 1 that does not show
// under the head number the run reads it with is looked for under the other,
// as the cylinder loop does. Gives whether it read clean.
bool ReadCleanNow(const ImagingOptions& options, const DiskProfile& profile, bool sideOneHeadZero,
                  uint8_t cylinder, uint8_t head, uint8_t sector) {
  const uint8_t unitHead = upd765::UnitHead(options.DriveIndex, head);
  uint8_t headNumber = static_cast<uint8_t>(sideOneHeadZero ? 0 : head);
  for (uint8_t attempt = 1; attempt <= options.MaxTries; ++attempt) {
    FdcReadSector(unitHead, cylinder, headNumber, sector, profile.SizeCode, profile.EndOfTrack);
    if (FdcStatus == FdcOk) return true;
    if (attempt == 1 && head == 1 && profile.ChecksSideOneHeadId && FdcIdAnswer() == FdcIdNotFound)
      headNumber ^= 1;
  }
  return false;
}

// The first clean sector of a band of cylinders on one side, as an index into
// the image; false when the band has none there.
bool FirstCleanOfBand(const SectorStatuses& statuses, int band, uint8_t head, uint8_t firstTrack,
                      uint8_t lastTrack, uint32_t sectorsHeld, uint8_t labelSlot,
                      const DiskProfile& profile, uint32_t& index) {
  const uint16_t perSide = profile.SectorsPerTrack;
  for (int c = band; c < band + BandCylinders && c <= lastTrack; ++c) {
    for (uint8_t slot = 0; slot < perSide; ++slot) {
      index = ((c - firstTrack) * 2u + head) * perSide + slot;
      // The label sector is compared on its own, from the read that named the run.
      const bool labelSector = c == 0 && head == 0 && slot == labelSlot;
      if (index < sectorsHeld && !labelSector &&
          statuses.At(static_cast<uint16_t>(index)) == ReadClean)
        return true;
    }
  }
  return false;
}

ReadBack ReadBackCleanSectors(const RunState& run, const ImagingOptions& options,
                              const DiskProfile& profile, FileHandle file, uint32_t imageSize,
                              uint8_t firstTrack, uint8_t lastTrack, uint8_t labelSlot) {
  ReadBack result;
  const uint16_t perCylinder = static_cast<uint16_t>(2 * profile.SectorsPerTrack);
  const uint32_t sectorsHeld = imageSize / profile.SectorBytes;
  int at = -1;  // the cylinder the head is on
  for (int band = firstTrack; band <= lastTrack; band += BandCylinders) {
    for (uint8_t head = 0; head <= 1; ++head) {
      uint32_t index = 0;
      if (!FirstCleanOfBand(run.statuses, band, head, firstTrack, lastTrack, sectorsHeld, labelSlot,
                            profile, index))
        continue;
      const uint8_t cylinder = static_cast<uint8_t>(firstTrack + index / perCylinder);
      const uint8_t sector = profile.SectorIds[index % profile.SectorsPerTrack];
      if (cylinder != at) FdcSeek(options.DriveIndex, cylinder);
      at = cylinder;
      ++result.tried;
      if (!ReadCleanNow(options, profile, run.sideOneHeadZero, cylinder, head, sector)) continue;
      ++result.readable;
      if (!ImageHolds(file, index, profile)) {
        result.differs = true;
        result.cylinder = cylinder;
        result.head = head;
        result.sector = sector;
        return result;
      }
    }
  }
  return result;
}

// The map beside the image is one these programs wrote for it (or the one
// ddrescue leaves after a merge), and still tells what the image holds: false,
// with `said` telling why not, when it cannot be used.
bool MapIsTheImages(FileHandle file, uint32_t size, const ShortText& image, const ShortText& map,
                    const DiskProfile& profile, SectorStatuses& statuses, MapFacts& facts) {
  if (map.Empty()) {
    Said("its map cannot be used to update ")
        .Append(image)
        .Append(": the name of its map would be too long");
    return false;
  }
  // A run stopped before it wrote a sector or a map leaves two empty files.
  if (size == 0) {
    const FileHandle mapFile = TheDos().OpenFile(map, false);
    const uint32_t mapSize = mapFile >= 0 ? TheDos().FileSize(mapFile) : 1;
    if (mapFile >= 0) TheDos().CloseFile(mapFile);
    if (mapSize == 0) {
      Said(image).Append(" and ").Append(map).Append(
          " are empty: the run that made them was stopped before it wrote anything; delete both "
          "and image the disk again without /u");
      return false;
    }
  }
  ShortText why;
  if (!ReadMapFile(map, image, profile, size, facts, why, statuses)) {
    // On DOS a stop between the old map's removal and the new one's rename
    // leaves the whole new map under its own name.
    const ShortText left = NewMapFileName(map);
    if (FindFileError(map) != 0 && FindFileError(left) == 0) {
      Said(map)
          .Append(" is missing, and ")
          .Append(left)
          .Append(" is there: a run stopped while it put a new map in place; rename ")
          .Append(left)
          .Append(" to ")
          .Append(map)
          .Append(" and run again");
      return false;
    }
    Said(map).Append(" cannot be used to update ").Append(image).Append(": ").Append(why);
    return false;
  }
  if (facts.pass >= MostPasses) {
    Said(map)
        .Append(" cannot be used to update ")
        .Append(image)
        .Append(": it counts 2147483647 passes, the most a map can");
    return false;
  }
  // A run that could not read its image back as it wrote it leaves "+" where
  // the image may hold other bytes than the disk's: a pass would keep them as
  // read clean, and its map would no longer tell of the fault.
  if (facts.writeFault) {
    Said(map)
        .Append(" tells of a write fault: ")
        .Append(image)
        .Append(
            " read back from the disk was not what the run wrote, and the map's + may not be the "
            "disk's bytes; image the disk again without /u");
    return false;
  }
  // The map tells what each sector of the image holds only while the image is
  // what it was when the map was written: an image put back from an older
  // copy, or changed by another program, has other bytes under the map's "+".
  if (facts.checksummed && !MatchesDigest(DigestOfFile(file, profile), facts.digest)) {
    Said(image)
        .Append(" was changed after ")
        .Append(map)
        .Append(
            " was written: its CRC-32 and SHA-1 are not those the map gives, so the map does not "
            "tell what it holds");
    return false;
  }
  return true;
}

// Two different disks must never be merged into one image. The label, the
// label sector itself when the image holds it read clean, and clean sectors
// spread over the whole disk must all be the image's; a dead label sector
// (`label` null) leaves the read-back alone to decide. False, with `said`
// telling why, when the disk in the drive is not the image's or cannot be told
// to be. `lastTrack` is the last cylinder of the pass.
bool DiskIsTheImages(const RunState& run, const ImagingOptions& options, const DiskProfile& profile,
                     FileHandle file, uint32_t size, const ShortText* label, const MapFacts& facts,
                     uint8_t lastTrack) {
  const SectorStatuses& statuses = run.statuses;
  const ShortText& image = options.ImageName;
  const uint8_t drive = options.DriveIndex;
  uint8_t compared = 0;
  if (label != nullptr && facts.labelKnown) {
    const ShortText shownNow = ShownInMap(label->Bytes(), label->Length());
    const ShortText shownThen = ShownInMap(facts.label, facts.labelLength);
    if (shownNow != shownThen) {
      NotTheDisk(drive, image, ": is not the disk of ")
          .Append("its label is [")
          .Append(shownNow)
          .Append("], the image's [")
          .Append(shownThen)
          .Append("]");
      return false;
    }
    ++compared;
  }
  const uint8_t labelSlot = SlotOfSector(profile, profile.LabelSector);
  if (label != nullptr && facts.firstTrack == 0 && labelSlot < profile.SectorsPerTrack &&
      statuses.At(labelSlot) == ReadClean) {
    if (!ImageHolds(file, labelSlot, profile)) {
      NotTheDisk(drive, image, ": is not the disk of ")
          .Append("its label sector is not the one in the image");
      return false;
    }
    ++compared;
  }
  // A pass with nothing to read merges nothing, and needs no read-back.
  bool toRead = lastTrack > facts.lastTrack;
  const uint32_t mapped = (facts.lastTrack - facts.firstTrack + 1u) * 2u * profile.SectorsPerTrack;
  for (uint32_t i = 0; i < mapped && !toRead; ++i)
    toRead = statuses.At(static_cast<uint16_t>(i)) != ReadClean;
  if (!toRead) return true;
  WriteLine("Reading back clean sectors over the disk, to see that it is the image's...");
  const ReadBack back = ReadBackCleanSectors(run, options, profile, file, size, facts.firstTrack,
                                             facts.lastTrack, labelSlot);
  if (back.differs) {
    NotTheDisk(drive, image, ": is not the disk of ").Append("cylinder ");
    AppendDecimal(said, back.cylinder);
    said.Append(" side ");
    AppendDecimal(said, back.head);
    said.Append(" sector ");
    AppendDecimal(said, back.sector);
    said.Append(" reads clean and is not what the image holds there");
    return false;
  }
  if (back.tried == 0 && compared == 0) {
    NotTheDisk(drive, image, ": cannot be told to be the disk of ")
        .Append("the map has no sector read clean to compare it with");
    return false;
  }
  if (back.readable * 2 < back.tried || compared + back.readable == 0) {
    NotTheDisk(drive, image, ": cannot be told to be the disk of ");
    AppendDecimal(said, back.readable);
    said.Append(" of the ");
    AppendDecimal(said, back.tried);
    said.Append(back.tried == 1 ? " sector" : " sectors")
        .Append(" the map has as read clean read clean now, too few to compare");
    return false;
  }
  return true;
}

// A map of ddrescue's says only that a sector is bad: what its place in the
// image holds, the 0x42 filler or data saved with a CRC error, the bytes alone
// can tell.
void TellSavedDataByTheBytes(FileHandle file, uint32_t size, const DiskProfile& profile,
                             SectorStatuses& statuses) {
  for (uint32_t i = 0; i < MostRunSectors; ++i) {
    if (statuses.At(static_cast<uint16_t>(i)) != Lost || (i + 1) * profile.SectorBytes > size)
      continue;
    TheDos().SeekFile(file, i * profile.SectorBytes);
    if (TheDos().BlockRead(file, profile.TrackBuffer, profile.SectorBytes) == profile.SectorBytes &&
        !HoldsFiller(profile.TrackBuffer, profile.SectorBytes))
      statuses.Set(static_cast<uint16_t>(i), SavedWithCrcError);
  }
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

FileHandle BeginUpdatePass(RunState& run, ImagingOptions& options, const DiskProfile& profile,
                           uint8_t dataRate, const ShortText* label) {
  const ShortText& image = options.ImageName;
  const ShortText map = MapFileName(image, profile);
  // The image is held against every other run from here to the end of the
  // pass: two passes on the same files would each write the map from its own
  // view, and the one that ended last would lose what the other read.
  OpenTrouble trouble = OpenTrouble::None;
  const FileHandle file = TheDos().OpenFile(image, true, trouble);
  if (file < 0) {
    SayImageTrouble(image, map.Empty() ? ShortText("its map") : map, trouble);
    ProgramReport(profile, said);
    return -1;
  }
  const uint32_t size = TheDos().FileSize(file);
  MapFacts facts{};
  const bool usable = MapIsTheImages(file, size, image, map, profile, run.statuses, facts);
  // /m may take the image to more cylinders; without it the pass goes over as
  // many as the map covers.
  const uint8_t lastTrack =
      options.LastTrack > facts.lastTrack ? options.LastTrack : facts.lastTrack;
  if (!usable || !DiskIsTheImages(run, options, profile, file, size, label, facts, lastTrack)) {
    // Every refusal leaves both files as they were.
    TheDos().CloseFile(file);
    ProgramReport(profile, said);
    return -1;
  }
  if (facts.byDdrescue) TellSavedDataByTheBytes(file, size, profile, run.statuses);

  BeginImageSums(run, false);
  BeginUpdateMap(run, options, profile, dataRate, label != nullptr ? *label : ShortText(), image,
                 map, facts.firstTrack, lastTrack, facts.pass + 1);
  options.FirstTrack = facts.firstTrack;
  options.LastTrack = lastTrack;
  return file;
}
