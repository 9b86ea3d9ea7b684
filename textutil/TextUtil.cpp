#include "textutil/TextUtil.h"

#include "base/Services.h"

namespace {

constexpr uint8_t Space = 0x20;

bool IsDecimalDigit(uint8_t character) { return character >= '0' && character <= '9'; }

// The value of a hexadecimal digit of either case, or 16 for any other character.
uint8_t HexDigitValue(uint8_t character) {
  if (IsDecimalDigit(character)) return static_cast<uint8_t>(character - '0');
  if (character >= 'A' && character <= 'F') return static_cast<uint8_t>(character - 'A' + 10);
  if (character >= 'a' && character <= 'f') return static_cast<uint8_t>(character - 'a' + 10);
  return 16;
}

uint8_t HexDigit(uint8_t value) {
  return static_cast<uint8_t>(value < 10 ? '0' + value : 'A' + value - 10);
}

// Reads the digits from `position` to the end of the text; false when there are
// none, when any other character follows them, or when the value passes `limit`.
bool ReadDecimal(const ShortText& text, int position, uint32_t limit, uint32_t& value) {
  if (position > text.Length()) return false;
  value = 0;
  for (; position <= text.Length(); ++position) {
    const uint8_t character = text.At(position);
    if (!IsDecimalDigit(character)) return false;
    const uint32_t digit = character - '0';
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// As ReadDecimal for hexadecimal digits; any pattern of up to 32 bits is taken.
bool ReadHexadecimal(const ShortText& text, int position, uint32_t& value) {
  if (position > text.Length()) return false;
  value = 0;
  for (; position <= text.Length(); ++position) {
    const uint8_t digit = HexDigitValue(text.At(position));
    if (digit > 15 || value > 0x0FFFFFFFu) return false;
    value = (value << 4) | digit;
  }
  return true;
}

bool IsDeviceWord(const ShortText& word) {
  static const char* const deviceWords[] = {"com", "lpt", "nul", "con", "aux", "prn"};
  for (const char* device : deviceWords) {
    if (word == device) return true;
  }
  return false;
}

// The characters that DOS does not accept in a file name become hyphens, blanks
// become underscores, and control codes their digit in base 32, so that a label
// of any bytes gives a name that can be created and still reads like the label.
uint8_t FileNameCharacter(uint8_t character) {
  if (character <= 0x09) return static_cast<uint8_t>(character + 0x30);
  if (character <= 0x1F) return static_cast<uint8_t>(character + 0x37);
  switch (character) {
    case ' ':
      return '_';
    case '"':
    case '\'':
    case '*':
    case '+':
    case ',':
    case '.':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    // Not valid in DOS names either, and each means something to a shell.
    case '|':
    case ';':
    case '=':
    case '[':
    case ']':
      return '-';
    default:
      break;
  }
#if DISC_LINUX_FILE_NAMES
  // On DOS the bytes from 0x80 on are letters of the code page (Cyrillic labels
  // are common on these disks). A Linux name is UTF-8, which a label never is:
  // its high bytes would make a name that no tool shows right, or one that
  // reorders the text around it (U+202E), and DEL is a control code there.
  if (character >= 0x7F) return '_';
#endif
  return character;
}

// Path split. The directory part runs up to and including the last backslash or
// colon (the DOS separators) or slash (the separator of the host's own paths);
// the name part runs from there up to the first dot, the extension from that dot.
constexpr uint8_t DirectoryLongest = 67;
constexpr uint8_t NameLongest = 8;
constexpr uint8_t ExtensionLongest = 4;

bool IsSeparator(uint8_t character) {
  return character == '\\' || character == ':' || character == '/';
}

// The length of the directory part, its separator included.
int DirectoryLength(const ShortText& path) {
  for (int position = path.Length(); position >= 1; --position) {
    if (IsSeparator(path.At(position))) return position;
  }
  return 0;
}

// The position of the dot that begins the extension, or one past the end of the path.
int ExtensionStart(const ShortText& path) {
  int position = DirectoryLength(path) + 1;
  while (position <= path.Length() && path.At(position) != '.') ++position;
  return position;
}

// A directory part is given without its final backslash or slash, unless that
// separator is all that says "the root": the bare root and a drive root such as A:\.
ShortText DirectoryWithoutSeparator(const ShortText& directory) {
  const int length = directory.Length();
  const uint8_t last = directory.At(length);
  const bool driveRoot = length == 3 && directory.At(2) == ':';
  if ((last != '\\' && last != '/') || length == 1 || driveRoot) return directory;
  return SubRange(directory, 1, static_cast<int16_t>(length - 1));
}

// The numbered names have eight characters in their name part: the first
// characters of the name, zeros, and the counter.
constexpr uint8_t NumberedNameLength = 8;
constexpr uint8_t KeptNameLongest = 5;

}  // namespace

ShortText LowerText(const ShortText& text) {
  ShortText lower = text;
  for (int position = 1; position <= lower.Length(); ++position) {
    const uint8_t character = lower.At(position);
    if (character >= 'A' && character <= 'Z') {
      lower.Set(position, static_cast<uint8_t>(character + 0x20));
    }
  }
  return lower;
}

ShortText SubRange(const ShortText& text, int16_t first, int16_t last) {
  ShortText range;
  const int from = first < 1 ? 1 : first;
  const int to = last < text.Length() ? last : text.Length();
  for (int position = from; position <= to; ++position) range.Append(text.At(position));
  return range;
}

ShortText TrimSpaces(const ShortText& text) {
  int first = 1;
  while (first <= text.Length() && text.At(first) == Space) ++first;
  int last = text.Length();
  while (last >= first && text.At(last) == Space) --last;
  return SubRange(text, static_cast<int16_t>(first), static_cast<int16_t>(last));
}

ShortText IntToText(int32_t value) {
  // Unsigned, so that the magnitude of -2147483648 has room.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  ShortText text;
  if (value < 0) text.Append('-');
  AppendDecimal(text, magnitude);
  return text;
}

bool HoldsAt(const ShortText& text, int at, const char* phrase) {
  for (; *phrase != '\0'; ++at, ++phrase) {
    if (text.At(at) != static_cast<uint8_t>(*phrase)) return false;
  }
  return true;
}

bool TakePhrase(const ShortText& text, int& at, const char* phrase) {
  if (!HoldsAt(text, at, phrase)) return false;
  while (*phrase++ != '\0') ++at;
  return true;
}

bool StartsWith(const ShortText& text, const char* prefix) { return HoldsAt(text, 1, prefix); }

uint8_t DecimalDigits(uint32_t value, uint8_t (&digits)[10]) {
  uint8_t reversed[10];
  uint8_t count = 0;
  do {
    reversed[count++] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (uint8_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

void AppendDecimal(ShortText& text, uint32_t value) {
  PutDecimal(value, [&text](uint8_t digit) { text.Append(digit); });
}

int32_t TextToInt(const ShortText& text) {
  int position = 1;
  while (position <= text.Length() && text.At(position) == Space) ++position;
  bool negative = false;
  if (text.At(position) == '+' || text.At(position) == '-') {
    negative = text.At(position) == '-';
    ++position;
  }
  uint32_t magnitude = 0;
  if (text.At(position) == '$') {
    if (!ReadHexadecimal(text, position + 1, magnitude)) return 0;
  } else {
    const uint32_t limit = negative ? 2147483648u : 2147483647u;
    if (!ReadDecimal(text, position, limit, magnitude)) return 0;
  }
  // A hexadecimal pattern of 32 bits is a two's-complement value.
  return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

ShortText HexByte(uint8_t byte) {
  ShortText pair;
  pair.Append(HexDigit(byte >> 4));
  pair.Append(HexDigit(byte & 0x0F));
  return pair;
}

ShortText ByteToHex(const ShortText& decimalText) {
  const int32_t value = TextToInt(decimalText);
  if (value < 0 || value > 65535) return "error";
  if (value <= 255) return HexByte(static_cast<uint8_t>(value));
  return HexByte(static_cast<uint8_t>(value / 256)) + HexByte(static_cast<uint8_t>(value % 256));
}

ShortText LabelToFileName(const ShortText& label) {
  ShortText name = TrimSpaces(SubRange(label, 1, 8));
  // DOS opens a device in place of a file whose name begins with a device word.
  const ShortText start = SubRange(LowerText(name), 1, 3);
  if (IsDeviceWord(start)) name.Append(start);
  for (int position = 1; position <= name.Length(); ++position) {
    name.Set(position, FileNameCharacter(name.At(position)));
  }
  // A name that begins with a hyphen reads as an option to every command that
  // is given it ("rm *.trd" fails on it).
  if (!name.Empty() && name.At(1) == '-') name.Set(1, '_');
  return name;
}

bool HoldsWildcard(const ShortText& name) {
  for (int position = 1; position <= name.Length(); ++position) {
    if (name.At(position) == '*' || name.At(position) == '?') return true;
  }
  return false;
}

uint8_t FindFileError(const ShortText& path) {
  // Entries of every kind count: read-only, hidden, system, volume label,
  // directory and archive.
  constexpr uint8_t AnyEntry = 0x3F;
  return TheDos().FindFirst(path, AnyEntry);
}

ShortText PathPart(const ShortText& path, uint8_t part) {
  const int directoryLength = DirectoryLength(path);
  const int extensionStart = ExtensionStart(path);
  switch (part) {
    case PathDirectory: {
      const int16_t last = directoryLength < DirectoryLongest ? directoryLength : DirectoryLongest;
      return DirectoryWithoutSeparator(SubRange(path, 1, last));
    }
    case PathName: {
      const int16_t first = static_cast<int16_t>(directoryLength + 1);
      const int16_t last = static_cast<int16_t>(extensionStart - 1);
      return SubRange(SubRange(path, first, last), 1, NameLongest);
    }
    case PathExtension:
      return SubRange(path, static_cast<int16_t>(extensionStart),
                      static_cast<int16_t>(extensionStart + ExtensionLongest - 1));
    default:
      return ShortText();
  }
}

namespace {

// The numbered form of a name that DOS can hold: the first five characters of
// the name part, then the counter with zeros in front, eight characters in all,
// and the extension. When the counter outgrows its digits the kept part gives up
// a character to it (MYDIS999, MYDI1000), down to counters of eight digits alone.
// Longer counters would not fit eight characters, and DOS, cutting the name to
// eight, would look up names already taken. The numbered names stay in the
// directory of the given name, whole (not cut to the 67 characters of a DOS
// directory part), so that the image lands where the user asked for it.
ShortText ShortNumberedName(const ShortText& name, uint32_t number, CounterField& field) {
  const ShortText counter = IntToText(static_cast<int32_t>(number));
  const int directoryLength = DirectoryLength(name);
  const ShortText base = PathPart(name, PathName);
  const ShortText extension = PathPart(name, PathExtension);
  if (counter.Length() > NumberedNameLength ||
      directoryLength + NumberedNameLength + extension.Length() > ShortText::Capacity) {
    return ShortText();
  }
  int kept = base.Length() < KeptNameLongest ? base.Length() : KeptNameLongest;
  if (kept > NumberedNameLength - counter.Length()) kept = NumberedNameLength - counter.Length();
  ShortText candidate = SubRange(name, 1, static_cast<int16_t>(directoryLength));
  for (int i = 1; i <= kept; ++i) candidate.Append(base.At(i));
  for (int i = kept + counter.Length(); i < NumberedNameLength; ++i) candidate.Append('0');
  candidate.Append(counter);
  field.last = candidate.Length();
  field.first = static_cast<int16_t>(field.last - (NumberedNameLength - kept) + 1);
  return candidate.Append(extension);
}

#if DISC_LINUX_FILE_NAMES
// Whether the file's own name (after its directory) is one DOS could hold: a
// name part of up to eight characters, at most one dot, an extension of up to
// three, none of the characters that DOS reads as a drive or a separator.
bool IsShortName(const ShortText& path) {
  const int start = FileNameStart(path);
  int dots = 0;
  int partLength = 0;
  int nameLength = 0;
  for (int position = start; position <= path.Length(); ++position) {
    const uint8_t character = path.At(position);
    if (character == ':' || character == '\\' || character == Space) return false;
    if (character == '.') {
      if (++dots > 1) return false;
      nameLength = partLength;
      partLength = 0;
    } else {
      ++partLength;
    }
  }
  return dots == 0 ? partLength <= NameLongest : nameLength <= NameLongest && partLength <= 3;
}

// The numbered form of a long name that a user typed: the counter, of at least
// three digits, after a hyphen before the last extension, the rest kept whole
// (game.v1.trd gives game.v1-001.trd, elite-side-a.trd elite-side-a-001.trd).
ShortText LongNumberedName(const ShortText& name, uint32_t number, CounterField& field) {
  // A leading dot makes a hidden name, not an extension: .hidden gives .hidden-001.
  const int dot = LastExtensionDot(name);
  const int stemEnd = dot > FileNameStart(name) ? dot - 1 : name.Length();
  ShortText counter = IntToText(static_cast<int32_t>(number));
  ShortText candidate = SubRange(name, 1, static_cast<int16_t>(stemEnd));
  const int extensionLength = name.Length() - stemEnd;
  const int zeros = counter.Length() < 3 ? 3 - counter.Length() : 0;
  if (candidate.Length() + 1 + zeros + counter.Length() + extensionLength > ShortText::Capacity) {
    return ShortText();
  }
  candidate.Append('-');
  field.first = static_cast<int16_t>(candidate.Length() + 1);
  for (int i = 0; i < zeros; ++i) candidate.Append('0');
  candidate.Append(counter);
  field.last = candidate.Length();
  return candidate.Append(SubRange(name, static_cast<int16_t>(stemEnd + 1), name.Length()));
}
#endif

// The longest counter of either numbered form: the search must end.
constexpr uint32_t MostNumbers = 99999999;

}  // namespace

int16_t FileNameStart(const ShortText& path) {
#if DISC_LINUX_FILE_NAMES
  // A Linux path has one separator; a colon or a backslash is part of a name.
  for (int position = path.Length(); position >= 1; --position) {
    if (path.At(position) == '/') return static_cast<int16_t>(position + 1);
  }
  return 1;
#else
  return static_cast<int16_t>(DirectoryLength(path) + 1);
#endif
}

int16_t LastExtensionDot(const ShortText& path) {
  const int start = FileNameStart(path);
  for (int position = path.Length(); position > start; --position) {
    if (path.At(position) == '.') return static_cast<int16_t>(position);
  }
  // A name that begins with its only dot is all extension.
  return static_cast<int16_t>(start <= path.Length() && path.At(start) == '.' ? start : 0);
}

namespace {

ShortText NumberedName(const ShortText& name, uint32_t number, NameSource source,
                       CounterField& field) {
  if (number < 1 || number > MostNumbers) return ShortText();
#if DISC_LINUX_FILE_NAMES
  if (source == NameSource::Typed && !IsShortName(name)) {
    return LongNumberedName(name, number, field);
  }
#else
  (void)source;
#endif
  return ShortNumberedName(name, number, field);
}

}  // namespace

ShortText NumberedFileName(const ShortText& name, uint32_t number, NameSource source) {
  CounterField field;
  return NumberedName(name, number, source, field);
}

NumberedNames::NumberedNames(const ShortText& name, NameSource source)
    : name_(name), source_(source) {}

const ShortText& NumberedNames::Next() {
  ++number_;
  // Counting on in place, as an odometer does, while the counter keeps its
  // digits; once they are all nines the next counter needs another layout
  // (MYDIS999 gives MYDI1000), and the name is made afresh.
  for (int position = field_.last; position >= field_.first && position >= 1; --position) {
    const uint8_t digit = candidate_.At(position);
    if (digit != '9') {
      candidate_.Set(position, static_cast<uint8_t>(digit + 1));
      return candidate_;
    }
    candidate_.Set(position, '0');
  }
  candidate_ = NumberedName(name_, number_, source_, field_);
  if (candidate_.Empty()) field_ = CounterField();
  return candidate_;
}

ShortText UniqueFileName(const ShortText& name, NameSource source) {
  if (FindFileError(name) != 0) return name;
  NumberedNames numbered(name, source);
  for (;;) {
    const ShortText& candidate = numbered.Next();
    // Every numbered name is taken, or none fits a short text: the given name,
    // which exists, comes back. The image file is created exclusively, so the
    // run stops there with run-time error 080 (file exists) and the existing
    // file stays as it is.
    if (candidate.Empty()) return name;
    if (FindFileError(candidate) != 0) return candidate;
  }
}

bool NamesDirectory(const ShortText& path) {
#if DISC_LINUX_FILE_NAMES
  if (path.Empty()) return false;
  ShortText inside = path;
  if (inside.At(inside.Length()) != '/') inside.Append('/');
  // "dir/." is there only when dir is a directory (or a link to one).
  return FindFileError(inside.Append('.')) == 0;
#else
  (void)path;
  return false;
#endif
}
