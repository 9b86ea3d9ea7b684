#include "frontend/MapReader.h"

#include "frontend/FileLines.h"
#include "frontend/MapFormat.h"
#include "textutil/TextUtil.h"

namespace sector_map {
namespace {

using namespace map_format;

// Where `text` stands in the line from `from` on; 0 when it does not.
int Find(const ShortText& line, const char* text, int from) {
  const int n = Length(text);
  for (int i = from; i + n - 1 <= line.Length(); ++i) {
    if (HoldsAt(line, i, text)) return i;
  }
  return 0;
}

// Where `first` followed by `second` stands in the line from `from` on; 0
// when they do not.
int FindPair(const ShortText& line, const char* first, const char* second, int from) {
  for (int at = Find(line, first, from); at != 0; at = Find(line, first, at + 1)) {
    if (HoldsAt(line, at + Length(first), second)) return at;
  }
  return 0;
}

// A decimal number at `at`, up to `most`; `at` moves past it. False for none.
bool Decimal(const ShortText& line, int& at, uint32_t most, uint32_t& value) {
  value = 0;
  const int start = at;
  while (line.At(at) >= '0' && line.At(at) <= '9') {
    value = value * 10 + (line.At(at) - '0');
    // Checked after each digit, so a long run of digits is refused before the value can grow past
    // 32 bits.
    if (value > most) return false;
    ++at;
  }
  return at > start;
}

// A number as ddrescue writes one: 0x and hexadecimal digits, or decimal.
bool Number(const ShortText& line, int& at, uint32_t& value) {
  if (line.At(at) == '0' && (line.At(at + 1) == 'x' || line.At(at + 1) == 'X')) {
    at += 2;
    value = 0;
    int digits = 0;
    for (;; ++at, ++digits) {
      const uint8_t c = line.At(at);
      uint8_t v;
      if (c >= '0' && c <= '9') {
        v = static_cast<uint8_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v = static_cast<uint8_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v = static_cast<uint8_t>(c - 'A' + 10);
      } else {
        break;
      }
      // Four bits already in the top digit would be shifted out by the next one. Leading zeros do
      // no harm: 0x0000000010 passes, while 0x100000000 is refused at its ninth digit.
      if ((value >> 28) != 0) return false;
      value = (value << 4) | v;
    }
    return digits > 0;
  }
  // This limit keeps the next step of Decimal within 32 bits: 268435455 * 10 + 9 is 2684354559.
  return Decimal(line, at, 0x0FFFFFFF, value);
}

// A carriage return counts as a blank, so lines ending in CR LF still pass the end-of-line tests.
void SkipBlanks(const ShortText& line, int& at) {
  while (line.At(at) == ' ' || line.At(at) == '\t' || line.At(at) == '\r') ++at;
}

// The line holds nothing more from `at` on.
bool Ends(const ShortText& line, int at) {
  SkipBlanks(line, at);
  return line.At(at) == 0;
}

// The name part of a path, lower-cased: where the map and image were named
// from a directory other than this one, or typed in another case on DOS.
ShortText NamePart(const ShortText& path) {
  // The start moves past each separator, so the last one decides: for "C:\IMG\Disk.trd" it ends at
  // 8, which gives "disk.trd".
  int start = 1;
  for (int i = 1; i <= path.Length(); ++i) {
    const uint8_t c = path.At(i);
    if (c == '/' || c == '\\' || c == ':') start = i + 1;
  }
  return LowerText(SubRange(path, static_cast<int16_t>(start), path.Length()));
}

}  // namespace

MapParser::MapParser(const DiskProfile& profile, const ShortText& imageName,
                     SectorStatuses& statuses)
    : profile_(profile), statuses_(statuses), imageName_(imageName) {
  statuses_.Clear();
}

void MapParser::Line(const ShortText& line, bool cut) {
  if (why_ != nullptr) return;
  ++lines_;
  int at = 1;
  SkipBlanks(line, at);
  if (line.At(at) == 0) return;
  if (line.At(at) == '#') {
    if (!Comment(line)) why_ = "its heading is not one these programs write";
    return;
  }
  // Tested after the comments, because a heading line with a long command line may be cut and
  // still be good.
  if (cut) {
    why_ = "a line is far too long";
  } else if (!statusSeen_) {
    if (!StatusLine(line)) why_ = "its current position line is not valid";
  } else if (!BlockLine(line)) {
    // BlockLine may have set a more exact reason, which is kept.
    if (why_ == nullptr) why_ = "a block line is not valid";
  }
}

bool MapParser::Comment(const ShortText& line) {
  if (lines_ == 1 && StartsWith(line, DdrescueTitle)) {
    // The map the README's merge of two images leaves: ddrescue's own.
    titled_ = ours_ = labelled_ = true;
    facts_.byDdrescue = true;
    return true;
  }
  if (facts_.byDdrescue) return DdrescueComment(line);
  if (lines_ == 1) {
    const int end = Find(line, TitleEnd, 1);
    if (!StartsWith(line, Title) || end == 0) return false;
    const ShortText named =
        SubRange(line, static_cast<int16_t>(Length(Title) + 1), static_cast<int16_t>(end - 1));
    titled_ = true;
    if (NamePart(named) != NamePart(ShownInMap(imageName_.Bytes(), imageName_.Length())))
      why_ = "it is the map of another image";
    return true;
  }
  const int labelAt = Length(DiskLabel) + Length(LabelOpen) + 1;
  if (StartsWith(line, WrittenBy)) {
    const int writer = Length(WrittenBy) + 1;
    ours_ = HoldsAt(line, writer, profile_.ProgramName) &&
            HoldsAt(line, writer + Length(profile_.ProgramName), WriterEnd);
    if (!ours_) why_ = "another program wrote it";
  } else if (StartsWith(line, DiskLabel) && HoldsAt(line, Length(DiskLabel) + 1, LabelOpen)) {
    const int end = Find(line, LabelClose, labelAt);
    if (end == 0 || end - labelAt > 16) return false;
    facts_.labelLength = static_cast<uint8_t>(end - labelAt);
    for (int i = 0; i < facts_.labelLength; ++i) facts_.label[i] = line.At(labelAt + i);
    facts_.labelKnown = Find(line, LabelUnread, end) == 0;
    labelled_ = true;
  } else if (StartsWith(line, DiskLabel)) {
    // A run whose label sector could not be read says so here: there is no
    // label to compare.
    labelled_ = true;
  } else if (StartsWith(line, Drive) &&
             Find(line, Cylinders, Length(Drive) + 1) == Length(Drive) + 2) {
    // After the drive's letter.
    int at = Length(Drive) + 2 + Length(Cylinders);
    constexpr uint32_t most[DriveNumbers] = {255, 255, 255, 65535};
    uint32_t numbers[DriveNumbers] = {};
    for (uint8_t i = 0; i < DriveNumbers; ++i) {
      if (!Decimal(line, at, most[i], numbers[i]) || !TakePhrase(line, at, AfterDriveNumber[i]))
        return false;
    }
    const uint32_t first = numbers[0], last = numbers[1], sectors = numbers[2], bytes = numbers[3];
    if (last < first) return false;
    if (sectors != profile_.SectorsPerTrack || bytes != profile_.SectorBytes) {
      why_ = "its sides are of another format";
      return true;
    }
    facts_.firstTrack = static_cast<uint8_t>(first);
    facts_.lastTrack = static_cast<uint8_t>(last);
    geometry_ = true;
  } else if (StartsWith(line, map_format::SavedBlocks)) {
    SavedBlocks(line, Length(map_format::SavedBlocks) + 1);
  } else if (CommentOf(line, ReadBack)) {
    Checksums(line, Length(map_format::Comment) + Length(ReadBack) + 1);
  } else if (CommentOf(line, WriteFault)) {
    // A current one: those of earlier passes say "(earlier)" at their end.
    writeFault_ = line.At(line.Length()) != ')';
  } else if (writeFault_ && CommentOf(line, DigestReadBack)) {
    Checksums(line, Length(map_format::Comment) + Length(DigestReadBack) + 1);
  } else if (StartsWith(line, ReadingInProgress) ||
             (StartsWith(line, Pass) && Find(line, InProgress, Length(Pass) + 1) != 0)) {
    inProgress_ = true;
  } else if (geometry_) {
    ListedSector(line);
  }
  return true;
}

// "# Command line: ddrescue ... merged.trd merged.map": a map of ddrescue's is
// the image's when the image is one of the files its command line names.
bool MapParser::DdrescueComment(const ShortText& line) {
  const int parameters = Length(CommandLine) + 1;  // from the space before the first
  if (!StartsWith(line, CommandLine) || line.At(parameters) != ' ') return true;
  const ShortText image = NamePart(ShownInMap(imageName_.Bytes(), imageName_.Length()));
  int at = parameters + 1;
  while (line.At(at) != 0 && !named_) {
    SkipBlanks(line, at);
    const int start = at;
    while (line.At(at) != 0 && line.At(at) != ' ' && line.At(at) != '\t') ++at;
    if (at > start)
      named_ = NamePart(SubRange(line, static_cast<int16_t>(start),
                                 static_cast<int16_t>(at - 1))) == image;
  }
  return true;
}

// "# Blocks holding data saved with a CRC error: 251 386-390": a list of
// sector numbers and ranges, from 0, which the blocks that follow have as "-".
void MapParser::SavedBlocks(const ShortText& line, int at) {
  for (;;) {
    SkipBlanks(line, at);
    uint32_t first = 0, last = 0;
    if (!Decimal(line, at, MostRunSectors - 1, first)) return;
    last = first;
    if (line.At(at) == '-' && !Decimal(line, ++at, MostRunSectors - 1, last)) return;
    for (uint32_t i = first; i <= last; ++i)
      statuses_.Set(static_cast<uint16_t>(i), SavedWithCrcError);
  }
}

// "#   7 1 12  block  251: Bad Sector (saved); 5 tries; ...": a sector of the
// list of those not read cleanly, which maps before the line of saved blocks
// was written are the only ones to say which sectors hold saved data.
void MapParser::ListedSector(const ShortText& line) {
  int at = 2;
  uint32_t cylinder = 0, side = 0, sector = 0;
  SkipBlanks(line, at);
  if (!Decimal(line, at, 255, cylinder)) return;
  SkipBlanks(line, at);
  if (!Decimal(line, at, 1, side)) return;
  SkipBlanks(line, at);
  if (!Decimal(line, at, 255, sector)) return;
  const int colon = Find(line, ListedStatus, at);
  if (colon == 0 || cylinder < facts_.firstTrack) return;
  const bool saved =
      Find(line, ListedSaved, colon) != 0 || FindPair(line, ListedNext, KeptEarlier, colon) != 0;
  const uint8_t slot = SlotOfSector(profile_, static_cast<uint8_t>(sector));
  const uint32_t index =
      ((cylinder - facts_.firstTrack) * 2u + side) * profile_.SectorsPerTrack + slot;
  if (saved && slot < profile_.SectorsPerTrack && index < MostRunSectors)
    statuses_.Set(static_cast<uint16_t>(index), SavedWithCrcError);
}

// "CRC-32 4d36a878, SHA-1 bca3...", from `at`, with nothing after it: the
// checksums the image had when the line was written. Those of earlier passes
// end in "(earlier)" and do not count.
void MapParser::Checksums(const ShortText& line, int at) {
  ImageDigest digest;
  if (!ReadDigestText(line, at, digest) || !Ends(line, at)) return;
  facts_.digest = digest;
  facts_.checksummed = true;
}

bool MapParser::StatusLine(const ShortText& line) {
  int at = 1;
  uint32_t position = 0, pass = 0;
  SkipBlanks(line, at);
  if (!Number(line, at, position)) return false;
  SkipBlanks(line, at);
  const uint8_t status = line.At(at++);
  bool known = false;
  for (const char* c = "?*/-FG+"; *c != '\0'; ++c) known = known || status == *c;
  if (!known) return false;
  SkipBlanks(line, at);
  // A map without a pass number is ddrescue's own older form: its first pass.
  if (line.At(at) == 0) {
    pass = 1;
  } else if (!Decimal(line, at, MostPasses, pass) || pass == 0) {
    return false;
  }
  SkipBlanks(line, at);
  if (line.At(at) != 0) return false;
  facts_.pass = pass;
  statusSeen_ = true;
  return true;
}

bool MapParser::BlockLine(const ShortText& line) {
  int at = 1;
  uint32_t position = 0, size = 0;
  SkipBlanks(line, at);
  if (!Number(line, at, position)) return false;
  SkipBlanks(line, at);
  if (!Number(line, at, size)) return false;
  SkipBlanks(line, at);
  const uint8_t status = line.At(at++);
  SkipBlanks(line, at);
  if (line.At(at) != 0) return false;
  const uint16_t bytes = profile_.SectorBytes;
  if (position != next_ || size == 0 || position % bytes != 0 || size % bytes != 0) {
    why_ = "its blocks do not follow each other in whole sectors";
    return false;
  }
  const uint32_t most = static_cast<uint32_t>(MostRunSectors) * bytes;
  if (size > most || position + size > most) {
    why_ = "its blocks cover more than any disk";
    return false;
  }
  uint8_t kind;
  switch (status) {
    case BlockClean:
      kind = ReadClean;
      clean_ = position + size;
      break;
    case BlockNotClean:
      kind = Lost;  // or saved, as the comments said of each sector
      break;
    case BlockNotRead:
      kind = NotRead;
      break;
    default:
      why_ = "it has blocks of a status these programs never write";
      return false;
  }
  for (uint32_t i = position / bytes; i < (position + size) / bytes; ++i) {
    const uint16_t index = static_cast<uint16_t>(i);
    if (kind != Lost || statuses_.At(index) != SavedWithCrcError) statuses_.Set(index, kind);
  }
  next_ = position + size;
  return true;
}

bool MapParser::Finish(uint32_t imageSize, MapFacts& facts, ShortText& why) {
  if (why_ == nullptr && facts_.byDdrescue) {
    // ddrescue's map covers cylinders from 0, as many as its blocks do.
    facts_.firstTrack = 0;
    facts_.lastTrack = 0;
    geometry_ = true;
    if (!named_) why_ = "it is the map of another image (its command line does not name it)";
  }
  if (why_ == nullptr) {
    if (!titled_ || !ours_ || !labelled_) {
      why_ = "its heading is not one these programs write";
    } else if (!geometry_) {
      why_ = "it does not say the format of its sides";
    } else if (!statusSeen_ || next_ == 0) {
      why_ = "it is cut short: it has no blocks";
    } else {
      // A pass with /m may have taken the map beyond the cylinders its heading
      // names, which are those of the run that made the image.
      const uint32_t cylinderBytes = 2u * profile_.TrackSideBytes;
      const uint32_t named = facts_.lastTrack - facts_.firstTrack + 1u;
      const uint32_t cylinders = next_ / cylinderBytes;
      if (next_ % cylinderBytes != 0 || cylinders < named ||
          facts_.firstTrack + cylinders - 1u > 255) {
        why_ = "its blocks do not cover the cylinders it names";
      } else if (next_ < imageSize) {
        why_ = "its blocks do not cover the whole image";
      } else if (clean_ > imageSize) {
        why_ = "it calls sectors read that the image does not hold";
      }
    }
  }
  if (why_ != nullptr) {
    why = why_;
    return false;
  }
  facts = facts_;
  facts.writeFault = writeFault_;
  if (inProgress_) facts.checksummed = false;
  facts.lastTrack =
      static_cast<uint8_t>(facts_.firstTrack + next_ / (2u * profile_.TrackSideBytes) - 1u);
  return true;
}

bool MatchesDigest(const ImageDigest& image, const ImageDigest& recorded) {
  bool same = image.crc32 == recorded.crc32;
  for (uint8_t i = 0; i < 20; ++i) same = same && image.sha1[i] == recorded.sha1[i];
  return same;
}

bool ReadMapFile(const ShortText& mapName, const ShortText& imageName, const DiskProfile& profile,
                 uint32_t imageSize, MapFacts& facts, ShortText& why, SectorStatuses& statuses) {
  OpenTrouble trouble = OpenTrouble::None;
  const FileHandle file = TheDos().OpenFile(mapName, false, trouble);
  if (file < 0) {
    why = trouble == OpenTrouble::Missing        ? "there is no such file"
          : trouble == OpenTrouble::Directory    ? "it is a directory, not a map"
          : trouble == OpenTrouble::NotAFile     ? "it is no file (a FIFO or a device), not a map"
          : trouble == OpenTrouble::NoPermission ? "there is no permission to read it"
                                                 : "it cannot be opened";
    return false;
  }
  MapParser parser(profile, imageName, statuses);
  FileLines lines(file);
  ShortText line;
  bool cut = false;
  while (!parser.Failed() && lines.Next(line, cut)) parser.Line(line, cut);
  TheDos().CloseFile(file);
  return parser.Finish(imageSize, facts, why);
}

}  // namespace sector_map
