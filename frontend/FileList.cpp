#include "frontend/FileList.h"

#include "base/Services.h"
#include "frontend/Catalogue.h"
#include "frontend/DamagedFiles.h"
#include "frontend/ImageReview.h"
#include "frontend/MapReader.h"
#include "frontend/ProgramReport.h"
#include "frontend/SectorMap.h"
#include "textutil/TextUtil.h"

namespace {

constexpr uint8_t NotAnImage = 1;

const DiskProfile* listing = nullptr;
void SayDamage(const ShortText& text) { ProgramReport(*listing, text); }

void WriteRaw(const uint8_t* bytes, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) TheConsole().WriteChar(bytes[i]);
}

void WriteWord(const char* text) { TheConsole().WriteText(text); }

}  // namespace

bool ListRequested() {
  const uint8_t count = TheDos().ParamCount();
  return (count == 1 || count == 2) && LowerText(TheDos().ParamStr(1)) == "--list";
}

int ListImageFiles(RunState& run, const DiskProfile& profile, const ShortText& image) {
  if (image.Empty()) {
    ProgramReport(profile, "--list takes the name of an image: --list IMAGE.trd");
    return NotAnImage;
  }
  // The system sectors in the track buffer.
  uint8_t* const system = profile.TrackBuffer;
  if (!profile.HasTrDosCatalogue) {
    ProgramReport(profile,
                  "--list shows the catalogue of TR-DOS images (discmill --list); the directory of "
                  "an iS-DOS disk is not read");
    return NotAnImage;
  }
  const FileHandle file = TheDos().OpenFile(image, false);
  if (file < 0) {
    ProgramReport(profile, image + ": no such file, or it cannot be read");
    return NotAnImage;
  }
  const uint32_t size = TheDos().FileSize(file);
  const ImageDigest digest = DigestOfFile(file, profile);
  TheDos().CloseFile(file);
  if (size < trdos::SystemBytes || size % TrDosSectorBytes != 0 ||
      !trdos::ReadSystemSectors(image, system) || !trdos::InfoOf(system).trDos) {
    ProgramReport(profile, image +
                               " is not a TR-DOS image (it has no TR-DOS disk information, 0x10 at "
                               "byte 0xE7 of its sector 9)");
    return NotAnImage;
  }
  const trdos::DiskInfo disk = trdos::InfoOf(system);
  const uint32_t wholeSectors = size / TrDosSectorBytes;
  const uint16_t sectors = static_cast<uint16_t>(
      wholeSectors < sector_map::MostRunSectors ? wholeSectors : sector_map::MostRunSectors);
  const ShortText mapName = MapFileName(image, profile);
  sector_map::MapFacts facts;
  ShortText why;
  bool withMap = !mapName.Empty() &&
                 sector_map::ReadMapFile(mapName, image, profile, size, facts, why, run.statuses);
  // A map whose checksums are not the image's tells of other bytes than these.
  const bool stale =
      withMap && facts.checksummed && !sector_map::MatchesDigest(digest, facts.digest);
  withMap = withMap && !stale;
  // The disk as the map covers it: an image that ESC or a stop cut short ends
  // before files whose sectors the map has as not read.
  const uint16_t extent = withMap
                              ? static_cast<uint16_t>((facts.lastTrack - facts.firstTrack + 1u) *
                                                      2u * profile.SectorsPerTrack)
                              : sectors;
  if (withMap) run.damage.Inspect(run.statuses, system, extent);

  uint8_t listed = 0;
  uint8_t deleted = 0;
  trdos::File entry;
  for (uint8_t e = 0; e < trdos::MostEntries; ++e) {
    const trdos::EntryKind kind = trdos::EntryAt(system, e, entry);
    if (kind == trdos::EndOfList) break;
    ++(kind == trdos::Deleted ? deleted : listed);
  }

  Console& console = TheConsole();
  WriteWord("Disk label: [");
  // As the run shows it: without the spaces.
  const uint8_t* label = system + trdos::InfoSector * TrDosSectorBytes + 0xF5;
  for (uint8_t i = 0; i < 8; ++i) {
    if (label[i] != ' ') console.WriteChar(label[i]);
  }
  WriteWord("], ");
  console.WriteInt(listed, 0);
  WriteWord(listed == 1 ? " file, " : " files, ");
  if (deleted > 0) {
    console.WriteInt(deleted, 0);
    WriteWord(" deleted (not listed), ");
  }
  console.WriteInt(disk.freeSectors, 0);
  WriteWord(" sectors free");
  console.LineEnd();
  if (withMap) {
    WriteWord("The states are those of the map ");
    console.WriteText(mapName);
    console.LineEnd();
  } else if (stale) {
    WriteWord("The map ");
    console.WriteText(mapName);
    WriteWord(" is stale (its checksums are not the image's): its states are not shown");
    console.LineEnd();
  }
  WriteWord("Name     Type  Start Length Sectors Track Sector");
  if (withMap) WriteWord("  State");
  console.LineEnd();
  // The sectors of the disk as its disk information tells its format.
  const uint16_t diskSectors = disk.diskType == 0x16                            ? 2560
                               : disk.diskType == 0x17 || disk.diskType == 0x18 ? 1280
                               : disk.diskType == 0x19                          ? 640
                                                                                : extent;
  uint8_t outside = 0;
  for (uint8_t e = 0; e < trdos::MostEntries; ++e) {
    const trdos::EntryKind kind = trdos::EntryAt(system, e, entry);
    if (kind == trdos::EndOfList) break;
    if (kind != trdos::Listed) continue;
    WriteRaw(entry.name, 8);
    WriteWord("  ");
    console.WriteChar(entry.type);
    console.WriteInt(entry.start, 8);
    console.WriteInt(entry.length, 7);
    console.WriteInt(entry.sectors, 8);
    console.WriteInt(entry.firstTrack, 6);
    console.WriteInt(entry.firstSector, 7);
    if (!trdos::FitsImage(entry, extent) && trdos::FitsImage(entry, diskSectors)) {
      // On the disk, but the image ends before it: a run that ESC or a stop
      // ended, or an image cut short since.
      WriteWord("  past the end of the image");
    } else if (!trdos::FitsImage(entry, extent)) {
      ++outside;
      WriteWord("  points outside the image");
    } else if (withMap) {
      WriteWord("  ");
      console.WriteText(run.damage.FileState(entry.FirstIndex(), entry.sectors));
    }
    console.LineEnd();
  }
  // What the map says of the files and the catalogue, as the run said it.
  if (withMap) {
    listing = &profile;
    run.damage.Tell(SayDamage);
  }
  if (outside > 0) {
    ProgramReport(profile,
                  "the catalogue of " + image +
                      " is damaged: an entry that points outside the image is not to be trusted");
  }
  return 0;
}
