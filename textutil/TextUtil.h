// Operations on short texts, and the making of a safe, not yet existing image file
// name from a disk label. Pure functions, apart from the directory searches of
// FindFileError and UniqueFileName.
#pragma once

#include <stdint.h>

#include "base/Services.h"
#include "base/ShortText.h"

// Text operations.
ShortText LowerText(const ShortText& text);  // folds A..Z only
ShortText SubRange(const ShortText& text, int16_t first, int16_t last);
ShortText TrimSpaces(const ShortText& text);
ShortText IntToText(int32_t value);
bool StartsWith(const ShortText& text, const char* prefix);
// Whether `phrase` stands in the text from position `at` (from 1) on.
bool HoldsAt(const ShortText& text, int at, const char* phrase);
// The same, and then `at` stands after it.
bool TakePhrase(const ShortText& text, int& at, const char* phrase);
// The decimal digits of a number, the most significant first; how many there are.
uint8_t DecimalDigits(uint32_t value, uint8_t (&digits)[10]);
// The same digits handed to `put` one at a time: for a line that goes out a
// character at a time (a map's buffer, the closing summary) as for a text.
template <typename Put>
void PutDecimal(uint32_t value, Put put) {
  uint8_t digits[10];
  const uint8_t count = DecimalDigits(value, digits);
  for (uint8_t i = 0; i < count; ++i) put(digits[i]);
}
void AppendDecimal(ShortText& text, uint32_t value);  // the digits alone, no sign or padding
int32_t TextToInt(const ShortText& text);             // 0 for anything that is no whole number
ShortText ByteToHex(const ShortText& decimalText);
ShortText HexByte(uint8_t byte);  // two capital digits
// A byte of a disk or a name as a line of text shows it: a control code (below
// 0x20, and DEL) as ".", which would break the line, or act on a terminal.
constexpr uint8_t ShownByte(uint8_t byte) { return byte < 0x20 || byte == 0x7F ? '.' : byte; }

// Image file naming.
ShortText LabelToFileName(const ShortText& label);
// Whether a name holds * or ?: no DOS file name can, and DOS's search for an
// entry takes them as a pattern that matches other names.
bool HoldsWildcard(const ShortText& name);
uint8_t FindFileError(const ShortText& path);
enum : uint8_t { PathDirectory = 1, PathName = 2, PathExtension = 3 };
ShortText PathPart(const ShortText& path, uint8_t part);
// Who named the image: the program (from the disk label) or the user. On Linux
// a typed name that DOS could not hold is numbered in a form that keeps it whole.
enum class NameSource : uint8_t { Label, Typed };
ShortText UniqueFileName(const ShortText& name, NameSource source = NameSource::Label);
// The numbered form of a name for a counter from 1 (MYDISK.trd gives MYDIS001.trd;
// on Linux a typed game.v1.trd gives game.v1-001.trd); empty when there is none.
ShortText NumberedFileName(const ShortText& name, uint32_t number, NameSource source);
// Where a numbered name holds its counter, the zeros in front included:
// positions first to last.
struct CounterField {
  int16_t first = 0;
  int16_t last = 0;
};
// The numbered names of a name in turn, from the counter 1 on, as
// NumberedFileName gives them; empty once there are no more. Each is made from
// the one before by counting on in place, so that a search through a directory
// that holds thousands of them costs little more than its look-ups. The name
// must outlive the object.
class NumberedNames {
 public:
  NumberedNames(const ShortText& name, NameSource source);
  const ShortText& Next();

 private:
  const ShortText& name_;
  NameSource source_;
  uint32_t number_ = 0;
  ShortText candidate_;
  CounterField field_;
};
// Where the file's own name begins in a path (from 1), after its directory, and
// the dot of its last extension (0 when it has none). On Linux only "/"
// separates; on DOS also "\" and ":".
int16_t FileNameStart(const ShortText& path);
int16_t LastExtensionDot(const ShortText& path);
// On Linux, whether a path names a directory that is there, as "cp" asks of its
// last parameter; on DOS a typed name is always the file's: false.
bool NamesDirectory(const ShortText& path);
