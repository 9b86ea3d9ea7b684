// The lines of the map beside an image, in GNU ddrescue's mapfile format:
// comment lines for a person (and for a later pass), the status line, then the
// blocks. Every phrase that the map's writer writes and its reader (or a
// pass's copy of the heading) looks for again stands here once, line by line,
// in the order it stands in its line; the reader finds each field after the
// phrase before it, so that a phrase changed here changes both.
#pragma once

#include <stdint.h>

#include "base/ShortText.h"

namespace map_format {

// How many characters a phrase has: where the field after it begins.
constexpr int Length(const char* phrase) {
  int n = 0;
  while (phrase[n] != '\0') ++n;
  return n;
}

// Each comment line begins so; the lines of the findings after a run (the
// checksums, the damaged files, the picture of the disk) are given without
// it and the writer puts it in front.
constexpr const char* Comment = "# ";

// "# Map of the disk image ZXGAMES.trd, in GNU ddrescue's mapfile format"
constexpr const char* Title = "# Map of the disk image ";
constexpr const char* TitleEnd = ", in GNU ddrescue's mapfile format";
// The first line of a map GNU ddrescue wrote (merging two images), and its
// command line: "# Command line: ddrescue -m a.map a.trd b.trd b.map". The
// programs' own maps give theirs so too, each parameter after a space.
constexpr const char* DdrescueTitle = "# Mapfile. Created by GNU ddrescue";
constexpr const char* CommandLine = "# Command line:";

// "# Written by DISCMILL: Brackenfold v1.15  Reading TR-DOS floppy disk"
constexpr const char* WrittenBy = "# Written by ";
constexpr const char* WriterEnd = ": ";

// "# Disk label: [ZXGAMES], data rate 250 kb/s (2)"; a run whose label sector
// could not be read gives empty brackets and LabelUnread at the line's end.
constexpr const char* DiskLabel = "# Disk label";
constexpr const char* LabelOpen = ": [";
constexpr const char* LabelClose = "], data rate ";
constexpr const char* LabelUnread = "; the label sector could not be read";

// "# Drive A:, cylinders 0 to 79, sides 0 and 1 of 16 sectors of 256 bytes":
// after the drive's letter and Cylinders, the first and the last cylinder,
// the sectors of a side and the bytes of a sector, each with its phrase after
// it.
constexpr const char* Drive = "# Drive ";
constexpr const char* Cylinders = ":, cylinders ";
constexpr uint8_t DriveNumbers = 4;
constexpr const char* AfterDriveNumber[DriveNumbers] = {" to ", ", sides 0 and 1 of ",
                                                        " sectors of ", " bytes"};

// A later pass's line, "# Pass 2: drive A:, command line: ...", and at the
// map's end how far the pass came: "# Pass 2 in progress: cylinders 0 to 9
// gone over"; the first pass's is "# Reading in progress: ...".
constexpr const char* Pass = "# Pass ";
constexpr const char* InProgress = " in progress";
constexpr const char* ReadingInProgress = "# Reading in progress";

// "# Sectors not read cleanly: none", or the head of their list, whose lines
// are "#   7 1 12  block  251: Bad Sector (saved); 5 tries; data of 5 reads
// combined, ..." (what the screen showed after ListedStatus; ListedSaved for
// a sector saved with a CRC error, else ListedNext; then the tries, and after
// ListedNext what the image holds, KeptEarlier for data an earlier pass saved).
constexpr const char* NotReadCleanly = "# Sectors not read cleanly";
constexpr const char* ListedStatus = ": ";
constexpr const char* ListedSaved = " (saved); ";
constexpr const char* ListedNext = "; ";
constexpr const char* KeptEarlier = "the data saved before kept";

// "# Blocks holding data saved with a CRC error: 251 386-390": by ddrescuelog's
// block number (the sector's number in the image, from 0), every "-" sector
// whose place in the image holds data saved with a CRC error rather than the
// 0x42 filler.
constexpr const char* SavedBlocks = "# Blocks holding data saved with a CRC error:";

// What a finished run found of its image, after Comment: "Image read back:
// CRC-32 ..., SHA-1 ...", or a write fault with the checksums of what was
// written and of what was read back. The summary's lines of a write fault
// begin with the same words.
constexpr const char* ReadBack = "Image read back: ";
constexpr const char* WriteFault = "WRITE FAULT: ";
constexpr const char* DigestWritten = "  written:   ";
constexpr const char* DigestReadBack = "  read back: ";
// A later pass copies the lines of the heading that told of the image as it
// was with this at their end: the image changes from then on.
constexpr const char* Earlier = " (earlier)";

// The blocks' statuses.
constexpr uint8_t BlockClean = '+';     // read clean
constexpr uint8_t BlockNotClean = '-';  // the 0x42 filler, or data saved with a CRC error
constexpr uint8_t BlockNotRead = '?';

}  // namespace map_format

namespace map_format {

// Whether the line is a comment whose text begins with `phrase`.
bool CommentOf(const ShortText& line, const char* phrase);

}  // namespace map_format

// Bytes of a label or a name as the map shows them: a control code as ".",
// which would break the map's line.
ShortText ShownInMap(const uint8_t* bytes, uint8_t count);
