#include "frontend/SectorMap.h"

#include "driver/FloppyController.h"
#include "textutil/TextUtil.h"

namespace {

// Enough for the longest run either program makes: 87 cylinders of two sides
// of 16 sectors.
constexpr uint16_t MostSectors = 87 * 2 * 16;
// The sectors not read cleanly that the map describes one by one; a disk with
// more has the rest in its blocks alone.
constexpr uint8_t MostListed = 48;
constexpr uint8_t MostLabelBytes = 16;

enum : uint8_t { NotRead = 0, ReadClean, SavedWithCrcError, Lost };

struct ListedSector {
  uint8_t cylinder;
  uint8_t head;
  uint8_t sector;
  SectorOutcome outcome;
};

// What kind of map there is beside the image.
enum : uint8_t { MapOff, MapNameTooLong, MapNotCreated, MapOpen };

struct Record {
  bool active;
  const DiskProfile* profile;
  uint8_t drive;
  uint8_t firstTrack;
  uint8_t cylinders;      // the run set out to read
  uint8_t cylindersDone;  // both sides in the image
  uint8_t maxTries;
  bool motorOffMethod;
  bool sideOneHeadZero;
  uint8_t dataRate;
  bool ended;
  bool escape;
  uint8_t escapeCylinder;
  uint8_t map;
  FileHandle mapFile;
  // A stop from outside may come while the map is being rewritten; what the
  // file holds then is cut short.
  volatile bool rewriting;
  uint8_t labelLength;
  uint8_t label[MostLabelBytes];
  uint8_t listedCount;
  uint16_t unlisted;
};

Record record;
ShortText imageText;  // the image's name
ShortText mapText;    // the map's name
uint8_t sectorStatus[MostSectors];
ListedSector listed[MostListed];

uint16_t SectorsPerCylinder() { return static_cast<uint16_t>(2 * record.profile->SectorsPerTrack); }
uint16_t TotalSectors() { return static_cast<uint16_t>(record.cylinders * SectorsPerCylinder()); }
uint16_t SectorsDone() {
  return static_cast<uint16_t>(record.cylindersDone * SectorsPerCylinder());
}

// A sector's status as the map tells it: sectors of cylinders not yet wholly in
// the image count as not read.
uint8_t MapStatus(uint16_t index) {
  return index < SectorsDone() ? sectorStatus[index] : static_cast<uint8_t>(NotRead);
}

uint8_t HexDigit(uint8_t value) {
  return static_cast<uint8_t>(value < 10 ? '0' + value : 'A' + value - 10);
}

// The map is formatted into a small buffer that goes to the file whenever it
// fills: the whole text never has to be held at once.
uint8_t pending[256];
uint16_t pendingLength = 0;

void Flush() {
  if (pendingLength == 0) return;
  TheDos().BlockWrite(record.mapFile, pending, pendingLength);
  pendingLength = 0;
}

void PutChar(uint8_t character) {
  if (pendingLength == sizeof pending) Flush();
  pending[pendingLength++] = character;
}

void PutChars(const char* text) {
  while (*text != '\0') PutChar(static_cast<uint8_t>(*text++));
}

// Bytes from the disk or a name: a control code would break the line, and
// with it the map.
void PutShown(uint8_t character) {
  PutChar(character < 0x20 || character == 0x7F ? '.' : character);
}

void PutText(const ShortText& text) {
  for (int i = 1; i <= text.Length(); ++i) PutShown(text.At(i));
}

// Decimal, right-aligned in `width` columns.
void PutNumber(uint32_t value, uint8_t width) {
  uint8_t digits[10];
  uint8_t count = 0;
  do {
    digits[count++] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (uint8_t i = count; i < width; ++i) PutChar(' ');
  while (count > 0) PutChar(digits[--count]);
}

void PutHexByte(uint8_t value) {
  PutChar(HexDigit(value >> 4));
  PutChar(HexDigit(value & 0x0F));
}

// Positions and sizes as ddrescue writes them: 0x and eight hexadecimal digits.
void PutHex(uint32_t value) {
  PutChars("0x");
  for (int shift = 28; shift >= 0; shift -= 4) {
    PutChar(HexDigit(static_cast<uint8_t>((value >> shift) & 0x0F)));
  }
}

void PutLineEnd() { PutChar('\n'); }

uint8_t BlockStatusCharacter(uint8_t status) {
  switch (status) {
    case ReadClean:
      return '+';
    case SavedWithCrcError:
    case Lost:
      return '-';
    default:
      return '?';
  }
}

void WriteHeading() {
  const DiskProfile& profile = *record.profile;
  PutChars("# Map of the disk image ");
  PutText(imageText);
  PutChars(", in GNU ddrescue's mapfile format");
  PutLineEnd();
  PutChars("# Written by ");
  PutText(profile.ProgramName);
  PutChars(": ");
  PutText(profile.BannerTitle);
  PutLineEnd();
  PutChars("# Command line:");
  const uint8_t count = TheDos().ParamCount();
  if (count == 0) PutChars(" (no parameters)");
  for (uint8_t i = 1; i <= count; ++i) {
    PutChar(' ');
    PutText(TheDos().ParamStr(i));
  }
  PutLineEnd();
  PutChars("# Disk label: [");
  for (uint8_t i = 0; i < record.labelLength; ++i) PutShown(record.label[i]);
  PutChars("], data rate ");
  PutText(DataRateText(record.dataRate));
  PutLineEnd();
  PutChars("# Drive ");
  PutChar(static_cast<uint8_t>('A' + record.drive));
  PutChars(":, cylinders ");
  PutNumber(record.firstTrack, 0);
  PutChars(" to ");
  PutNumber(record.firstTrack + record.cylinders - 1u, 0);
  PutChars(", sides 0 and 1 of ");
  PutNumber(profile.SectorsPerTrack, 0);
  PutChars(" sectors of ");
  PutNumber(profile.SectorBytes, 0);
  PutChars(" bytes");
  PutLineEnd();
  PutChars("# ");
  PutNumber(record.maxTries, 0);
  PutChars(" tries a sector, a re-seek after each failed try");
  if (record.motorOffMethod) PutChars(" but tries 4, 6 and 8, which cycle the motor");
  PutLineEnd();
  if (record.sideOneHeadZero) {
    PutChars("# Side 1 read asking for head number 0 in the sector IDs");
    PutLineEnd();
  }
  PutChars("# Blocks: + read clean, - not read cleanly (0x42 filler, or data saved with a CRC");
  PutChars(" error), ? not read");
  PutLineEnd();
}

void WriteListed() {
  if (record.listedCount == 0) {
    PutChars("# Sectors not read cleanly: none");
    PutLineEnd();
    return;
  }
  PutChars("# Sectors not read cleanly (cylinder side sector: what the screen showed; tries;");
  PutChars(" the data; ST1 ST2 of the last try):");
  PutLineEnd();
  for (uint8_t i = 0; i < record.listedCount; ++i) {
    const ListedSector& entry = listed[i];
    PutChars("# ");
    PutNumber(entry.cylinder, 3);
    PutNumber(entry.head, 2);
    PutNumber(entry.sector, 3);
    PutChars(": ");
    PutText(FdcStatusText(entry.outcome.status));
    if (entry.outcome.saved) PutChars(" (saved)");
    PutChars("; ");
    PutNumber(entry.outcome.tries, 0);
    PutChars(entry.outcome.tries == 1 ? " try; " : " tries; ");
    PutChars(entry.outcome.saved ? "data saved as read" : "0x42 filler");
    if (entry.outcome.tries > 0) {
      PutChars("; ST1 ");
      PutHexByte(entry.outcome.st1);
      PutChars(" ST2 ");
      PutHexByte(entry.outcome.st2);
    }
    PutLineEnd();
  }
  if (record.unlisted > 0) {
    PutChars("# ... and ");
    PutNumber(record.unlisted, 0);
    PutChars(" more not listed here (the list holds ");
    PutNumber(MostListed, 0);
    PutChars("); the blocks below show them all");
    PutLineEnd();
  }
}

void WriteKeyCuts() {
  const DiskProfile& profile = *record.profile;
  for (uint8_t c = 0; c < record.cylindersDone; ++c) {
    const uint16_t first = static_cast<uint16_t>(c * SectorsPerCylinder());
    for (uint16_t i = 0; i < SectorsPerCylinder(); ++i) {
      if (sectorStatus[first + i] != NotRead) continue;
      PutChars("# Cylinder ");
      PutNumber(record.firstTrack + c, 0);
      PutChars(": a key cut it short at side ");
      PutNumber(i / profile.SectorsPerTrack, 0);
      PutChars(" sector ");
      PutNumber(profile.SectorIds[i % profile.SectorsPerTrack], 0);
      PutChars("; the sectors not read from there on hold zeros");
      PutLineEnd();
      break;
    }
  }
}

void WriteProgress() {
  const uint8_t lastTrack = static_cast<uint8_t>(record.firstTrack + record.cylinders - 1);
  if (record.escape) {
    PutChars("# ESC ended the run after cylinder ");
    PutNumber(record.escapeCylinder, 0);
    if (record.escapeCylinder < lastTrack) {
      PutChars(": cylinders ");
      PutNumber(record.escapeCylinder + 1u, 0);
      PutChars(" to ");
      PutNumber(lastTrack, 0);
      PutChars(" are not read and not in the image");
    }
  } else if (record.ended) {
    PutChars("# Reading finished: every cylinder read");
  } else if (record.cylindersDone == 0) {
    PutChars("# Reading in progress: no cylinder in the image yet");
  } else {
    PutChars("# Reading in progress: cylinders ");
    PutNumber(record.firstTrack, 0);
    PutChars(" to ");
    PutNumber(record.firstTrack + record.cylindersDone - 1u, 0);
    PutChars(" in the image");
  }
  PutLineEnd();
}

void WriteBlocks() {
  const uint16_t bytes = record.profile->SectorBytes;
  PutChars("# current_pos  current_status  current_pass");
  PutLineEnd();
  PutHex(static_cast<uint32_t>(SectorsDone()) * bytes);
  PutChars(record.ended ? "     +               1" : "     ?               1");
  PutLineEnd();
  PutChars("#      pos        size  status");
  PutLineEnd();
  const uint16_t total = TotalSectors();
  uint16_t start = 0;
  while (start < total) {
    const uint8_t character = BlockStatusCharacter(MapStatus(start));
    uint16_t end = start + 1;
    while (end < total && BlockStatusCharacter(MapStatus(end)) == character) ++end;
    PutHex(static_cast<uint32_t>(start) * bytes);
    PutChars("  ");
    PutHex(static_cast<uint32_t>(end - start) * bytes);
    PutChars("  ");
    PutChar(character);
    PutLineEnd();
    start = end;
  }
}

void WriteMap() {
  if (record.map != MapOpen) return;
  record.rewriting = true;
  TheDos().RewindFile(record.mapFile);
  pendingLength = 0;
  WriteHeading();
  WriteListed();
  WriteKeyCuts();
  WriteProgress();
  WriteBlocks();
  Flush();
  record.rewriting = false;
}

// The summary is built in place, a piece at a time: no text is copied on the
// way, which keeps it small on the stack of a signal handler.
void Add(ShortText& line, const char* text) {
  while (*text != '\0') line.Append(static_cast<uint8_t>(*text++));
}

void AddNumber(ShortText& line, uint32_t value) {
  uint8_t digits[10];
  uint8_t count = 0;
  do {
    digits[count++] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) line.Append(digits[--count]);
}

// ", N what", when there are any.
void AddCount(ShortText& line, uint16_t count, const char* what) {
  if (count == 0) return;
  Add(line, ", ");
  AddNumber(line, count);
  Add(line, what);
}

// The closing line: how many sectors of the image are what, why some are
// missing, and where the map is. `stopStatus` is the exit status of a stop
// from outside, or -1 when the run ended by itself. Fit for a signal handler:
// nothing but the record and one text on the stack.
void Summary(ShortText& line, int stopStatus) {
  uint16_t counts[4] = {0, 0, 0, 0};  // by status: not read, clean, saved, lost
  const uint16_t total = TotalSectors();
  for (uint16_t i = 0; i < total; ++i) ++counts[MapStatus(i)];
  uint8_t keyCut = 0;
  uint8_t keyCutCylinder = 0;
  for (uint8_t c = 0; c < record.cylindersDone; ++c) {
    const uint16_t first = static_cast<uint16_t>(c * SectorsPerCylinder());
    for (uint16_t i = 0; i < SectorsPerCylinder(); ++i) {
      if (sectorStatus[first + i] == NotRead) {
        if (keyCut++ == 0) keyCutCylinder = static_cast<uint8_t>(record.firstTrack + c);
        break;
      }
    }
  }

  const ShortText& program = record.profile->ProgramName;
  for (int i = 1; i <= program.Length(); ++i) {
    const uint8_t character = program.At(i);
    line.Append(character >= 'A' && character <= 'Z' ? static_cast<uint8_t>(character + 0x20)
                                                     : character);
  }
  Add(line, ": ");
  line.Append(imageText);
  Add(line, ": ");
  AddNumber(line, counts[ReadClean]);
  Add(line, " of ");
  AddNumber(line, total);
  Add(line, " sectors read clean");
  AddCount(line, counts[SavedWithCrcError], " saved with a CRC error");
  AddCount(line, counts[Lost], " lost");
  AddCount(line, counts[NotRead], " not read (");
  if (counts[NotRead] > 0) {
    if (keyCut == 1) {
      Add(line, "a key cut cylinder ");
      AddNumber(line, keyCutCylinder);
      Add(line, " short");
    } else if (keyCut > 1) {
      Add(line, "a key cut ");
      AddNumber(line, keyCut);
      Add(line, " cylinders short");
    }
    if (keyCut > 0 && (stopStatus >= 0 || record.escape)) Add(line, "; ");
  } else if (stopStatus >= 0) {
    Add(line, " (");
  }
  if (stopStatus >= 0) {
    Add(line, "the run was stopped with exit status ");
    AddNumber(line, static_cast<uint32_t>(stopStatus));
    if (counts[NotRead] > 0) {
      Add(line, " after ");
      AddNumber(line, record.cylindersDone);
      Add(line, " of ");
      AddNumber(line, record.cylinders);
      Add(line, " cylinders");
    } else {
      Add(line, " after the last cylinder");
    }
  } else if (record.escape && counts[NotRead] > 0) {
    Add(line, "ESC ended the run after cylinder ");
    AddNumber(line, record.escapeCylinder);
  }
  if (counts[NotRead] > 0 || stopStatus >= 0) Add(line, ")");
  switch (record.map) {
    case MapOpen:
      Add(line, "; map in ");
      line.Append(mapText);
      if (record.rewriting) Add(line, ", cut short while it was being rewritten");
      break;
    case MapOff:
      Add(line, "; no map (DISC_MAP is off)");
      break;
    case MapNameTooLong:
      Add(line, "; no map (its name would be too long)");
      break;
    default:
      Add(line, "; no map");
  }
}

void Report(int stopStatus) {
  record.active = false;
  ShortText line;
  Summary(line, stopStatus);
  TheDos().ReportLine(line);
}

// Called by the machine when the program is stopped from outside its own
// course, possibly from a signal handler: the map already written after the
// last whole cylinder tells the truth, so only the summary is given.
void ReportStop(int status) {
  if (record.active) Report(status);
}

}  // namespace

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

FileHandle CreateChosenFile(ShortText& name) {
  // A name found taken exists from then on, so each search for the next free
  // numbered name ends past it; the bound only guards against a directory
  // that keeps changing under the search.
  for (uint16_t attempt = 0; attempt < 1000; ++attempt) {
    const FileHandle file = TheDos().CreateNewFile(name);
    if (file >= 0) return file;
    const ShortText next = UniqueFileName(name);
    if (next == name) break;
    name = next;
  }
  // Every numbered name is taken: the exclusive create stops the run with
  // error 080, and the file that is there stays as it is.
  return TheDos().CreateFile(name);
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

void ReportSectorMap() {
  if (!record.active) return;
  SetStopHandler(nullptr);
  Report(-1);
}
