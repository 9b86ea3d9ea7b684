#include "textutil/TextUtil.h"

#include "platform/Services.h"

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

ShortText HexPair(uint8_t byte) {
  ShortText pair;
  pair.Append(HexDigit(byte >> 4));
  pair.Append(HexDigit(byte & 0x0F));
  return pair;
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
  uint8_t digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  ShortText text;
  if (value < 0) text.Append('-');
  while (count > 0) text.Append(digits[--count]);
  return text;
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

ShortText ByteToHex(const ShortText& decimalText) {
  const int32_t value = TextToInt(decimalText);
  if (value < 0 || value > 65535) return "error";
  if (value <= 255) return HexPair(static_cast<uint8_t>(value));
  return HexPair(static_cast<uint8_t>(value / 256)) + HexPair(static_cast<uint8_t>(value % 256));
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

ShortText UniqueFileName(const ShortText& name) {
  if (FindFileError(name) != 0) return name;

  // The numbered names stay in the directory of the given name, whole (not cut
  // to the 67 characters of a DOS directory part), so that the image lands where
  // the user asked for it.
  const int directoryLength = DirectoryLength(name);
  const ShortText base = PathPart(name, PathName);
  const ShortText extension = PathPart(name, PathExtension);
  // A numbered name too long for a short text would be cut into some other
  // name; the given one comes back instead, and its exclusive create stops the run.
  if (directoryLength + NumberedNameLength + extension.Length() > ShortText::Capacity) {
    return name;
  }

  // The name part of a candidate is eight characters: the kept first characters
  // of the name, then the counter with zeros in front. The counter runs in place
  // like an odometer. When it outgrows its digits the kept part gives up a
  // character to it and the counting goes on (MYDIS999, MYDI1000), down to
  // counters of eight digits alone. Longer counters would not fit eight
  // characters, and DOS, cutting the name to eight, would look up names already
  // taken.
  int kept = base.Length() < KeptNameLongest ? base.Length() : KeptNameLongest;
  // Put together in place: each text held on the way costs 256 bytes of the
  // DOS programs' stack.
  ShortText candidate = SubRange(name, 1, static_cast<int16_t>(directoryLength));
  for (int i = 1; i <= kept; ++i) candidate.Append(base.At(i));
  for (int i = kept; i < NumberedNameLength; ++i) candidate.Append('0');
  candidate.Append(extension);
  const int firstDigit = directoryLength + 1;
  const int lastDigit = directoryLength + NumberedNameLength;
  for (;;) {
    int digit = lastDigit;
    while (digit >= firstDigit + kept && candidate.At(digit) == '9') candidate.Set(digit--, '0');
    if (digit >= firstDigit + kept) {
      candidate.Set(digit, static_cast<uint8_t>(candidate.At(digit) + 1));
    } else if (kept > 0) {
      --kept;
      candidate.Set(digit, '1');
    } else {
      // Every numbered name is taken. The given name, which exists, comes back:
      // the image file is created exclusively, so the run stops there with
      // run-time error 080 (file exists) and the existing file stays as it is.
      return name;
    }
    if (FindFileError(candidate) != 0) return candidate;
  }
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
