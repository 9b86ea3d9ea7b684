#include "frontend/FileList.h"

#include "frontend/Catalogue.h"
#include "frontend/CylinderLoop.h"
#include "frontend/DamagedFiles.h"
#include "frontend/SectorMap.h"
#include "frontend/SectorRecord.h"
#include "platform/Services.h"
#include "textutil/TextUtil.h"

namespace {

constexpr uint8_t NotAnImage = 1;

// The system sectors at the start of the track buffer, the map read through a
// piece of it further on.
uint8_t* const system = TrackBuffer;
uint8_t* const mapChunk = TrackBuffer + 4096;
constexpr uint16_t MapChunkBytes = 512;

void Say(const DiskProfile& profile, const ShortText& text) {
  ShortText line = LowerText(profile.ProgramName);
  line.Append(": ");
  line.Append(text);
  TheDos().ReportLine(line);
}

int HexDigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<uint8_t>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A number of a map line from `at` on: 0x and hexadecimal digits, or decimal.
bool Number(const ShortText& line, int& at, uint32_t& value) {
  while (line.At(at) == ' ' || line.At(at) == '\t') ++at;
  value = 0;
  bool hex = line.At(at) == '0' && (line.At(at + 1) | 0x20) == 'x';
  if (hex) at += 2;
  const int first = at;
  for (;; ++at) {
    const int digit = hex ? HexDigitValue(line.At(at)) : line.At(at) - '0';
    if (digit < 0 || digit >= (hex ? 16 : 10)) break;
    value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
  }
  return at > first;
}

// One line of the map: the comment lines and the current-position line are
// passed over; each block sets the status of the sectors it covers.
bool TakeMapLine(const ShortText& line, bool& statusLineSeen, uint16_t sectors) {
  int at = 1;
  while (line.At(at) == ' ' || line.At(at) == '\t') ++at;
  if (line.At(at) == '#' || at > line.Length()) return true;
  if (!statusLineSeen) {
    statusLineSeen = true;
    return true;
  }
  uint32_t position, size;
  if (!Number(line, at, position) || !Number(line, at, size)) return false;
  while (line.At(at) == ' ' || line.At(at) == '\t') ++at;
  const uint8_t character = line.At(at);
  const uint8_t status = character == '+'   ? sector_map::ReadClean
                         : character == '-' ? sector_map::Lost
                                            : sector_map::NotRead;
  // A block beyond the image (or a size that wraps) counts up to its end only.
  const uint32_t imageEnd = static_cast<uint32_t>(sectors) * trdos::SectorBytes;
  if (position >= imageEnd) return true;
  const uint32_t end = size > imageEnd - position ? imageEnd : position + size;
  for (uint32_t byte = position; byte < end; byte += trdos::SectorBytes) {
    sector_map::sectorStatus[byte / trdos::SectorBytes] = status;
  }
  return true;
}

// The map beside the image into the sector record's statuses: false when there
// is none or it cannot be read as one.
bool ReadMap(const ShortText& mapName, uint16_t sectors) {
  for (uint16_t i = 0; i < sectors; ++i) sector_map::sectorStatus[i] = sector_map::NotRead;
  DosServices& dos = TheDos();
  const FileHandle file = dos.OpenFile(mapName, false);
  if (file < 0) return false;
  ShortText line;
  bool statusLineSeen = false;
  bool good = true;
  for (;;) {
    const uint16_t got = dos.BlockRead(file, mapChunk, MapChunkBytes);
    if (got == 0) break;
    for (uint16_t i = 0; i < got && good; ++i) {
      const uint8_t c = mapChunk[i];
      if (c == '\n' || c == '\r') {
        good = TakeMapLine(line, statusLineSeen, sectors);
        line = ShortText();
      } else {
        line.Append(c);
      }
    }
  }
  if (good && line.Length() > 0) good = TakeMapLine(line, statusLineSeen, sectors);
  dos.CloseFile(file);
  return good && statusLineSeen;
}

const DiskProfile* listing = nullptr;
void SayDamage(const ShortText& text) { Say(*listing, text); }

void WriteRaw(const uint8_t* bytes, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) TheConsole().WriteChar(bytes[i]);
}

void WriteWord(const char* text) { TheConsole().WriteText(text); }

}  // namespace

bool ListRequested() {
  const uint8_t count = TheDos().ParamCount();
  return (count == 1 || count == 2) && LowerText(TheDos().ParamStr(1)) == "--list";
}

int ListImageFiles(const DiskProfile& profile) {
  const ShortText image = TheDos().ParamStr(2);
  if (image.Empty()) {
    Say(profile, "--list takes the name of an image: --list IMAGE.trd");
    return NotAnImage;
  }
  if (!profile.HasTrDosCatalogue) {
    Say(profile,
        "--list shows the catalogue of TR-DOS images (discmill --list); the directory of "
        "an iS-DOS disk is not read");
    return NotAnImage;
  }
  const FileHandle file = TheDos().OpenFile(image, false);
  if (file < 0) {
    Say(profile, image + ": no such file, or it cannot be read");
    return NotAnImage;
  }
  const uint32_t size = TheDos().FileSize(file);
  TheDos().CloseFile(file);
  if (size < trdos::SystemBytes || size % trdos::SectorBytes != 0 ||
      !trdos::ReadSystemSectors(image, system) || !trdos::InfoOf(system).trDos) {
    Say(profile, image +
                     " is not a TR-DOS image (it has no TR-DOS disk information, 0x10 at "
                     "byte 0xE7 of its sector 9)");
    return NotAnImage;
  }
  const trdos::DiskInfo disk = trdos::InfoOf(system);
  const uint32_t wholeSectors = size / trdos::SectorBytes;
  const uint16_t sectors = static_cast<uint16_t>(
      wholeSectors < sector_map::MostSectors ? wholeSectors : sector_map::MostSectors);
  const ShortText mapName = MapFileName(image, profile);
  const bool withMap = !mapName.Empty() && ReadMap(mapName, sectors);
  if (withMap) damage::InspectFiles(system, sector_map::sectorStatus, sectors);

  Console& console = TheConsole();
  WriteWord("Disk label: [");
  // As the run shows it: without the spaces.
  const uint8_t* label = system + trdos::InfoSector * trdos::SectorBytes + 0xF5;
  for (uint8_t i = 0; i < 8; ++i) {
    if (label[i] != ' ') console.WriteChar(label[i]);
  }
  WriteWord("], ");
  console.WriteInt(disk.files, 0);
  WriteWord(" files, ");
  console.WriteInt(disk.freeSectors, 0);
  WriteWord(" sectors free");
  console.LineEnd();
  if (withMap) {
    WriteWord("The states are those of the map ");
    console.WriteText(mapName);
    console.LineEnd();
  }
  WriteWord("Name     Type  Start Length Sectors Track Sector");
  if (withMap) WriteWord("  State");
  console.LineEnd();
  uint8_t outside = 0;
  trdos::File entry;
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
    if (!trdos::FitsImage(entry, sectors)) {
      ++outside;
      WriteWord("  points outside the image");
    } else if (withMap) {
      WriteWord("  ");
      console.WriteText(damage::FileState(entry.FirstIndex(), entry.sectors));
    }
    console.LineEnd();
  }
  // What the map says of the files and the catalogue, as the run said it.
  if (withMap) {
    listing = &profile;
    damage::TellDamage(SayDamage);
  }
  if (outside > 0) {
    Say(profile, ShortText("the catalogue of ") + image +
                     " is damaged: an entry that points outside the image is not to be trusted");
  }
  return 0;
}
