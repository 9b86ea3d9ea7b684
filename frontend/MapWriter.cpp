// The map beside the image, in GNU ddrescue's mapfile format: comment lines for
// a person, then the current position and the blocks of sectors of one status.
#include "frontend/MapWriter.h"

#include "driver/FloppyController.h"
#include "frontend/DiskPicture.h"
#include "frontend/FileLines.h"
#include "frontend/ImageReview.h"
#include "frontend/MapFormat.h"
#include "textutil/TextUtil.h"

namespace sector_map {
namespace {

using namespace map_format;

uint8_t HexDigit(uint8_t value) {
  return static_cast<uint8_t>(value < 10 ? '0' + value : 'A' + value - 10);
}

// The new map while it is being written. The map is formatted into a small
// buffer that goes to the file whenever it fills: the whole text never has to
// be held at once.
FileHandle mapFile = -1;
uint8_t pending[256];
uint16_t pendingLength = 0;

void Flush() {
  if (pendingLength == 0) return;
  TheDos().BlockWrite(mapFile, pending, pendingLength);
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
void PutShown(uint8_t character) { PutChar(ShownByte(character)); }

void PutText(const ShortText& text) {
  for (int i = 1; i <= text.Length(); ++i) PutShown(text.At(i));
}

// Decimal, the digits alone.
void PutNumber(uint32_t value) { PutDecimal(value, PutChar); }

// Decimal, right-aligned in `width` columns.
void PutNumber(uint32_t value, uint8_t width) {
  uint8_t digits[10];
  for (uint8_t i = DecimalDigits(value, digits); i < width; ++i) PutChar(' ');
  PutNumber(value);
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

// The last characters of a line, and its end.
void EndLineWith(const char* text) {
  PutChars(text);
  PutLineEnd();
}

uint8_t BlockStatusCharacter(uint8_t status) {
  switch (status) {
    case ReadClean:
      return BlockClean;
    case SavedWithCrcError:
    case Lost:
      return BlockNotClean;
    default:
      return BlockNotRead;
  }
}

void PutCommandLine() {
  // An int, not a byte: a byte counter can never pass 255 parameters.
  const int count = TheDos().ParamCount();
  if (count == 0) PutChars(" (no parameters)");
  for (int i = 1; i <= count; ++i) {
    PutChar(' ');
    PutText(TheDos().ParamStr(static_cast<uint8_t>(i)));
  }
}

// A line of the heading that tells of the image as it was, copied by a later
// pass with " (earlier)" at its end: the image changes from now on.
void PutEarlier(const ShortText& line) {
  PutText(line);
  if (line.At(line.Length()) != ')') PutChars(Earlier);
  PutLineEnd();
}

// A later pass keeps what the map says of the run that made the image (its
// command line, label, data rate, tries) and of the passes since, each a line,
// and adds its own: the heading is copied from the map it replaces, which is
// whole on the disk until the new one is. The checksums that map gave as the
// image's go into the line of the pass that left them (or, for the run that
// made the image, a line of their own), marked as earlier. False when the map
// it replaces is ddrescue's, whose heading is none of these programs'.
bool CopyHeading(const RunState& run) {
  const Record& record = run.record;
  const FileHandle old = TheDos().OpenFile(run.map, false);
  if (old < 0) return true;
  ShortText own = Pass;
  AppendDecimal(own, record.pass);
  own.Append(":");
  FileLines lines(old);
  ShortText line;
  ShortText held;  // a pass line, which the checksums it left may follow
  bool cut = false;
  bool ours = true;
  for (uint16_t n = 1; lines.Next(line, cut); ++n) {
    if (n == 1) {
      ours = !StartsWith(line, DdrescueTitle);
      if (!ours) break;
      continue;
    }
    if (line.At(1) != '#' || StartsWith(line, NotReadCleanly)) break;
    if (StartsWith(line, own.CString())) continue;
    if (CommentOf(line, ReadBack)) {
      const ShortText sums = SubRange(line, Length(Comment) + Length(ReadBack) + 1, line.Length());
      if (held.Empty()) {
        PutChars("# The run that made the image left it with ");
      } else {
        PutText(held);
        PutChars("; the image then ");
        held = ShortText();
      }
      PutEarlier(sums);
      continue;
    }
    if (!held.Empty()) {
      PutText(held);
      PutLineEnd();
      held = ShortText();
    }
    if (StartsWith(line, Pass)) {
      held = line;
    } else if (CommentOf(line, WriteFault) || CommentOf(line, DigestWritten) ||
               CommentOf(line, DigestReadBack)) {
      PutEarlier(line);
    } else {
      PutText(line);
      PutLineEnd();
    }
  }
  if (!held.Empty()) {
    PutText(held);
    PutLineEnd();
  }
  TheDos().CloseFile(old);
  return ours;
}

// The command line of the ddrescue run that wrote the map a pass replaces,
// which the pass's map keeps: "# Merged by GNU ddrescue before pass 2: ddrescue -r1 ...".
void CopyDdrescueCommandLine(const RunState& run) {
  const Record& record = run.record;
  const FileHandle old = TheDos().OpenFile(run.map, false);
  if (old < 0) return;
  FileLines lines(old);
  ShortText line;
  bool cut = false;
  while (lines.Next(line, cut) && line.At(1) == '#') {
    const int parameters = Length(CommandLine) + 1;  // from the space before the first
    if (!StartsWith(line, CommandLine) || line.At(parameters) != ' ') continue;
    PutChars("# Merged by GNU ddrescue before pass ");
    PutNumber(record.pass);
    PutChars(":");
    PutText(SubRange(line, parameters, line.Length()));
    PutLineEnd();
    break;
  }
  TheDos().CloseFile(old);
}

void WritePassLine(const Record& record) {
  PutChars(Pass);
  PutNumber(record.pass);
  PutChars(": drive ");
  PutChar(static_cast<uint8_t>('A' + record.drive));
  PutChars(":, command line:");
  PutCommandLine();
  PutChars("; ");
  PutNumber(record.maxTries);
  PutChars(record.motorOffMethod ? " tries a sector, with motor cycles; " : " tries a sector; ");
  PutNumber(record.passTried);
  PutChars(record.passTried == 1 ? " sector tried, " : " sectors tried, ");
  PutNumber(record.passClean);
  EndLineWith(" read clean");
}

void WriteHeading(const RunState& run) {
  const Record& record = run.record;
  const DiskProfile& profile = *record.profile;
  PutChars(Title);
  PutText(run.image);
  EndLineWith(TitleEnd);
  if (record.pass > 1 && CopyHeading(run)) {
    WritePassLine(record);
    return;
  }
  // The run that made the image, or a pass over one whose map ddrescue wrote:
  // the heading then tells of the pass, the only run there is to tell of.
  PutChars(WrittenBy);
  PutChars(profile.ProgramName);
  PutChars(WriterEnd);
  PutChars(profile.BannerTitle);
  PutLineEnd();
  PutChars(CommandLine);
  PutCommandLine();
  PutLineEnd();
  PutChars(DiskLabel);
  PutChars(LabelOpen);
  PutText(TheDos().DiskText(ShortText(record.label, record.labelLength)));
  PutChars(LabelClose);
  PutText(DataRateText(record.dataRate));
  if (record.labelUnread) PutChars(LabelUnread);
  PutLineEnd();
  PutChars(Drive);
  PutChar(static_cast<uint8_t>('A' + record.drive));
  PutChars(Cylinders);
  const uint32_t numbers[DriveNumbers] = {record.firstTrack,
                                          record.firstTrack + record.cylinders - 1u,
                                          profile.SectorsPerTrack, profile.SectorBytes};
  for (uint8_t i = 0; i < DriveNumbers; ++i) {
    PutNumber(numbers[i]);
    PutChars(AfterDriveNumber[i]);
  }
  PutLineEnd();
  PutChars("# ");
  PutNumber(record.maxTries);
  PutChars(" tries a sector, a re-seek after each failed try");
  if (record.motorOffMethod) PutChars(" but tries 4, 6 and 8, which cycle the motor");
  PutLineEnd();
  if (record.sideOneSwitched) {
    PutChars("# Side 1 read asking for head number ");
    PutChar(record.sideOneHeadZero ? '0' : '1');
    PutChars(" in the sector IDs from cylinder ");
    PutNumber(record.sideOneSwitchCylinder);
    EndLineWith(" on, where it showed its sectors so");
  } else if (record.sideOneHeadZero) {
    EndLineWith("# Side 1 read asking for head number 0 in the sector IDs");
  }
  PutChars("# Blocks: + read clean, - not read cleanly (0x42 filler, or data saved with a CRC");
  EndLineWith(" error), ? not read");
  if (record.pass > 1) {
    CopyDdrescueCommandLine(run);
    WritePassLine(record);
  }
}

// What the image holds for a sector not read cleanly.
void PutData(const SectorOutcome& outcome) {
  if (outcome.keptEarlier) {
    PutChars(KeptEarlier);
  } else if (!outcome.saved) {
    PutChars(outcome.imageKept ? "the image's bytes kept" : "0x42 filler");
  } else if (outcome.reads <= 1 && !outcome.withEarlier) {
    PutChars("data saved as read");
  } else {
    PutChars("data of ");
    PutNumber(outcome.reads);
    PutChars(outcome.reads == 1 ? " read" : " reads");
    if (outcome.withEarlier) PutChars(" and the data saved before");
    PutChars(" combined, ");
    PutNumber(outcome.differing);
    PutChars(outcome.differing == 1 ? " byte differed" : " bytes differed");
  }
}

// The sector's number in the image from 0, as ddrescuelog lists it given the
// sector size as its block size (-b256, -b1024).
uint16_t BlockNumber(const RunState& run, uint8_t cylinder, uint8_t head, uint8_t sector) {
  const Record& record = run.record;
  const DiskProfile& profile = *record.profile;
  return static_cast<uint16_t>((cylinder - record.firstTrack) * SectorsPerCylinder(run) +
                               head * profile.SectorsPerTrack + SlotOfSector(profile, sector));
}

void WriteListed(const RunState& run) {
  const Record& record = run.record;
  PutChars(NotReadCleanly);
  if (record.listedCount == 0) {
    EndLineWith(": none");
    return;
  }
  PutChars(" (cylinder side sector, and the block ddrescuelog -b");
  PutNumber(record.profile->SectorBytes);
  PutChars(" lists it as: what the screen showed; tries; the data; ST1 ST2 of the last");
  EndLineWith(" try):");
  for (uint8_t i = 0; i < record.listedCount; ++i) {
    const ListedSector& entry = run.listed[i];
    PutChars(Comment);
    PutNumber(entry.cylinder, 3);
    PutNumber(entry.head, 2);
    PutNumber(entry.sector, 3);
    PutChars("  block ");
    PutNumber(BlockNumber(run, entry.cylinder, entry.head, entry.sector), 4);
    PutChars(ListedStatus);
    PutText(FdcStatusText(entry.outcome.status));
    PutChars(entry.outcome.saved ? ListedSaved : ListedNext);
    PutNumber(entry.outcome.tries);
    PutChars(entry.outcome.tries == 1 ? " try" : " tries");
    PutChars(ListedNext);
    PutData(entry.outcome);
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
    PutNumber(record.unlisted);
    PutChars(" more not listed here (the list holds ");
    PutNumber(MostListed);
    EndLineWith("); the blocks below show them all");
  }
}

// Every "-" sector whose place in the image holds data saved with a CRC error,
// by block number, in lines of a few dozen numbers: the list of sectors above
// names at most MostListed, and only those of the latest pass, while a later
// pass must know of each one which data is worth a vote.
void WriteSavedBlocks(const RunState& run) {
  const uint16_t total = TotalSectors(run);
  uint8_t onLine = 0;
  for (uint16_t start = 0; start < total;) {
    const MapRun block = MapRunFrom(run, start, total);
    const uint16_t end = block.end;
    if (block.status != SavedWithCrcError) {
      start = end;
      continue;
    }
    if (onLine == 0) PutChars(SavedBlocks);
    PutChar(' ');
    PutNumber(start);
    if (end - start > 1) {
      PutChar('-');
      PutNumber(end - 1u);
    }
    if (++onLine == 8) {
      PutLineEnd();
      onLine = 0;
    }
    start = end;
  }
  if (onLine > 0) PutLineEnd();
}

// The first sector not read of each cylinder in the image.
void WriteKeyCuts(const RunState& run) {
  const Record& record = run.record;
  const DiskProfile& profile = *record.profile;
  const uint16_t done = SectorsDone(run);
  for (uint16_t index = 0; index < done;) {
    const MapRun block = MapRunFrom(run, index, done);
    if (block.status != NotRead) {
      index = block.end;
      continue;
    }
    const uint16_t cylinder = static_cast<uint16_t>(index / SectorsPerCylinder(run));
    const uint16_t i = static_cast<uint16_t>(index - cylinder * SectorsPerCylinder(run));
    PutChars("# Cylinder ");
    PutNumber(record.firstTrack + cylinder);
    PutChars(": a key cut it short at side ");
    PutNumber(i / profile.SectorsPerTrack);
    PutChars(" sector ");
    PutNumber(profile.SectorIds[i % profile.SectorsPerTrack]);
    EndLineWith("; the sectors not read from there on hold zeros");
    index = static_cast<uint16_t>((cylinder + 1) * SectorsPerCylinder(run));
  }
}

// "F to L": the cylinders both of whose sides are in the image.
void PutCylindersDone(const Record& record) {
  PutNumber(record.firstTrack);
  PutChars(" to ");
  PutNumber(record.firstTrack + record.cylindersDone - 1u);
}

void WriteProgress(const Record& record) {
  const uint8_t lastTrack = static_cast<uint8_t>(record.firstTrack + record.cylinders - 1);
  if (record.pass > 1) {
    PutChars(Pass);
    PutNumber(record.pass);
    if (record.escape) {
      PutChars(": ESC ended it after cylinder ");
      PutNumber(record.escapeCylinder);
    } else if (record.ended) {
      PutChars(" finished: every cylinder gone over");
    } else {
      PutChars(InProgress);
      if (record.cylindersDone > 0) {
        PutChars(": cylinders ");
        PutCylindersDone(record);
        PutChars(" gone over");
      }
    }
    PutLineEnd();
    return;
  }
  if (record.escape) {
    PutChars("# ESC ended the run after cylinder ");
    PutNumber(record.escapeCylinder);
    if (record.escapeCylinder < lastTrack) {
      PutChars(": cylinders ");
      PutNumber(record.escapeCylinder + 1u);
      PutChars(" to ");
      PutNumber(lastTrack);
      PutChars(" are not read and not in the image");
    }
  } else if (record.ended) {
    PutChars("# Reading finished: every cylinder read");
  } else if (record.cylindersDone == 0) {
    PutChars(ReadingInProgress);
    PutChars(": no cylinder in the image yet");
  } else {
    PutChars(ReadingInProgress);
    PutChars(": cylinders ");
    PutCylindersDone(record);
    PutChars(" in the image");
  }
  PutLineEnd();
}

// A line of the findings after the run: the checksums, the damaged files, the
// picture of the disk.
void PutComment(const ShortText& line) {
  PutChars(Comment);
  PutText(line);
  PutLineEnd();
}

void WriteBlocks(const RunState& run) {
  const Record& record = run.record;
  const uint16_t bytes = record.profile->SectorBytes;
  const uint16_t total = TotalSectors(run);
  EndLineWith("# current_pos  current_status  current_pass");
  PutHex(static_cast<uint32_t>(SectorsDone(run)) * bytes);
  // "+" is ddrescue's word for a rescue that is finished: only a run that read
  // every sector it set out to read may say so. Any other is a pass not yet
  // finished, "?", whatever it ended by (ESC, a key-cut cylinder, a stop).
  bool finished = record.ended && SectorsDone(run) == total;
  for (uint16_t i = 0; finished && i < total;) {
    const MapRun block = MapRunFrom(run, i, total);
    finished = block.status != NotRead;
    i = block.end;
  }
  PutChars(finished ? "     +               " : "     ?               ");
  PutNumber(record.pass);
  PutLineEnd();
  EndLineWith("#      pos        size  status");
  uint16_t start = 0;
  while (start < total) {
    MapRun block = MapRunFrom(run, start, total);
    const uint8_t character = BlockStatusCharacter(block.status);
    // "-" is a block of both kinds of sector not read cleanly.
    uint16_t end = block.end;
    while (character == BlockNotClean && end < total &&
           (block = MapRunFrom(run, end, total)).status >= SavedWithCrcError)
      end = block.end;
    PutHex(static_cast<uint32_t>(start) * bytes);
    PutChars("  ");
    PutHex(static_cast<uint32_t>(end - start) * bytes);
    PutChars("  ");
    PutChar(character);
    PutLineEnd();
    start = end;
  }
}

// Creates a map file under a name the program chose itself: when another
// program takes that name first, the next free numbered name instead, and
// `name` says which.
FileHandle CreateNewMapFile(ShortText& name) {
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

}  // namespace

void WriteMap(RunState& run) {
  Record& record = run.record;
  if (record.map != MapOpen) return;
  // The new map is written whole beside the one it replaces and takes its name
  // only then, so that a stop, a crash, a power cut or a full disk at any moment
  // leaves a whole map, never one cut short or empty. On DOS the old map goes
  // first and the new one is renamed in its place: a power cut between the two
  // leaves the whole new map under its own name.
  NoteWriting(run, WritingMap);
  mapFile = CreateNewMapFile(run.newMap);
  pendingLength = 0;
  WriteHeading(run);
  TellChecksumsInMap(PutComment);
  WriteListed(run);
  WriteSavedBlocks(run);
  run.damage.TellInMap(PutComment);
  WriteKeyCuts(run);
  WriteProgress(record);
  DrawDisk(run, PutComment);
  WriteBlocks(run);
  Flush();
  TheDos().CommitFile(mapFile);
  TheDos().CloseFile(mapFile);
  mapFile = -1;
  // Whole from here on: whatever stops the run now, this map stays.
  record.replacingMap = true;
  TheDos().ReplaceFile(run.newMap, run.map);
  StatusesMapped(run);
  record.replacingMap = false;
  NoteWriting(run, WritingNothing);
}

}  // namespace sector_map
