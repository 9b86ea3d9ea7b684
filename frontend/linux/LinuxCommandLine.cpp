#include "frontend/linux/LinuxCommandLine.h"

#include "textutil/TextUtil.h"

namespace {

enum class OptionKey : uint8_t {
  Retries,
  Cylinders,
  Dump,
  MotorOff,
  Fast,
  Update,
  Test,
  Disk,
  List,
  Usage,
  Version,
  HelpScreen,
};

// What an option takes after it.
enum class Takes : uint8_t {
  Nothing,
  Value,  // always: -r5, -r 5, --retries=5, --retries 5
  Name,   // always, as Value, but shown after a space: --list IMAGE
  Digit,  // a digit if one is given: -d9, -d 9, --dump=9, --dump 9, or -d alone
};

// What a DOS key takes after its letter.
enum class DosDigit : uint8_t {
  None,    // nothing: /o
  Tries,   // a digit from 4 to 9: /r9
  Tracks,  // nothing, or a digit of the track table: /m, /m5
  Sector,  // nothing, or a digit from 1 to 9: /d, /d9
};

// One option in all its forms, and what --help and the manual say of it. In
// the texts, #C is the most cylinders the program reads, #N the highest digit
// of /m, #B the cylinders of /m alone, #L the last cylinder of test mode
// alone, #P the program's name, #S its disks' system and #X its extension.
struct OptionEntry {
  char shortName;        // 0 when there is none
  const char* longName;  // without the dashes; nullptr for a DOS key alone
  Takes takes;
  const char* valueName;
  char dosKey;  // the letter after "/" of the DOS key, 0 when there is none
  DosDigit dosDigit;
  OptionKey key;
  const char* meaning;     // of the Linux forms
  const char* dosMeaning;  // of the DOS key; nullptr: the same as the Linux forms
};

constexpr OptionEntry Table[] = {
    {'r', "retries", Takes::Value, "N", 'r', DosDigit::Tries, OptionKey::Retries,
     "tries per sector: N from 1 to 9 (default 5)", "N tries per sector, N from 4 to 9"},
    {0, "cylinders", Takes::Value, "N", 'm', DosDigit::Tracks, OptionKey::Cylinders,
     "read N cylinders, 0 to N-1: N from 80 to #C (default 80)",
     "read 80+N cylinders, N from 1 to #N; /m alone reads #B"},
    {'d', "dump", Takes::Digit, "N", 'd', DosDigit::Sector, OptionKey::Dump,
     "first show sector N of cylinder 0, side 0 (N from 1 to 9, default 1) and ask whether to "
     "go on; a lone digit after -d is its N",
     "the dump of sector N first, N from 1 to 9; /d alone of sector 1"},
    {'o', "motor-off", Takes::Nothing, nullptr, 'o', DosDigit::None, OptionKey::MotorOff,
     "at tries 4, 6 and 8 switch the motor off and on instead of re-seeking (default: re-seek)",
     nullptr},
    {'f', "fast", Takes::Nothing, nullptr, 'f', DosDigit::None, OptionKey::Fast,
     "read the sectors of each side in the order they pass under the head (default: in the "
     "order of their numbers)",
     nullptr},
    {'u', "update", Takes::Nothing, nullptr, 'u', DosDigit::None, OptionKey::Update,
     "read again, into the IMAGE made before (default: the label's name), only the sectors its "
     "map lists as not read clean",
     nullptr},
    {'t', "test", Takes::Nothing, nullptr, 't', DosDigit::Tracks, OptionKey::Test,
     "test mode: read cylinders 80 to #L (to N-1 with --cylinders=N) and write no file",
     "test mode, reading from cylinder 80 as far as /mN would; /t alone 80 to #L"},
    {'i', "disk", Takes::Value, "FILE", 0, DosDigit::None, OptionKey::Disk,
     "the disk in DRIVE is this disk image file (or floppy device), as DISC_DRIVE_A or "
     "DISC_DRIVE_B would name it",
     nullptr},
    {0, "list", Takes::Name, "IMAGE", 0, DosDigit::None, OptionKey::List,
     "list the files of a TR-DOS image made before, touching no drive (discmill only)", nullptr},
    {'h', "help", Takes::Nothing, nullptr, 0, DosDigit::None, OptionKey::Usage,
     "show this help and end", nullptr},
    {0, "version", Takes::Nothing, nullptr, 0, DosDigit::None, OptionKey::Version,
     "show the program's name and version and end", nullptr},
    {0, nullptr, Takes::Nothing, nullptr, 'h', DosDigit::None, OptionKey::HelpScreen, nullptr,
     "the help screen of the DOS programs"},
    {0, nullptr, Takes::Nothing, nullptr, '?', DosDigit::None, OptionKey::HelpScreen, nullptr,
     "the same"},
};

bool RunsImaging(OptionKey key) {
  return key != OptionKey::List && key != OptionKey::Usage && key != OptionKey::Version &&
         key != OptionKey::HelpScreen;
}

ShortText ProgramOf(const DiskProfile& profile) { return LowerText(profile.ProgramName); }

uint8_t MostCylinders(const DiskProfile& profile) {
  uint8_t last = profile.BareTrackOption;
  for (uint8_t i = 0; i < profile.TrackOptionCount; ++i) {
    if (profile.TrackOptionTable[i].lastTrack > last) last = profile.TrackOptionTable[i].lastTrack;
  }
  return static_cast<uint8_t>(last + 1);
}

uint8_t HighestTrackDigit(const DiskProfile& profile) {
  uint8_t highest = '0';
  for (uint8_t i = 0; i < profile.TrackOptionCount; ++i) {
    const uint8_t digit = profile.TrackOptionTable[i].character;
    if (digit > highest) highest = digit;
  }
  return highest;
}

// A text of the table with the profile's facts in place of its # codes.
ShortText Expand(const char* text, const DiskProfile& profile) {
  ShortText out;
  for (; *text != '\0'; ++text) {
    if (*text != '#' || text[1] == '\0') {
      out.Append(static_cast<uint8_t>(*text));
      continue;
    }
    switch (*++text) {
      case 'C':
        AppendDecimal(out, MostCylinders(profile));
        break;
      case 'N':
        out.Append(HighestTrackDigit(profile));
        break;
      case 'B':
        AppendDecimal(out, profile.BareTrackOption + 1u);
        break;
      case 'L':
        AppendDecimal(out, profile.BareTrackOption);
        break;
      case 'P':
        out.Append(ProgramOf(profile));
        break;
      case 'S':
        out.Append(profile.HasTrDosCatalogue ? "TR-DOS" : "iS-DOS");
        break;
      case 'X':
        out.Append(profile.ImageExtension);
        break;
      default:
        out.Append('#').Append(static_cast<uint8_t>(*text));
        break;
    }
  }
  return out;
}

// A single digit from `low` to `high`, or 0.
uint8_t OneDigit(const ShortText& text, uint8_t low, uint8_t high) {
  if (text.Length() != 1 || text.At(1) < '0' + low || text.At(1) > '0' + high) return 0;
  return static_cast<uint8_t>(text.At(1) - '0');
}

// The last cylinder of a track table's digit, or 0 when it has none.
uint8_t TrackOfDigit(uint8_t digit, const DiskProfile& profile) {
  for (uint8_t i = 0; i < profile.TrackOptionCount; ++i) {
    if (profile.TrackOptionTable[i].character == digit)
      return profile.TrackOptionTable[i].lastTrack;
  }
  return 0;
}

// The reading of one command line.
class Reader {
 public:
  Reader(const DiskProfile& profile, LinuxCommand& command)
      : profile_(profile), command_(command), options_(DefaultOptions(profile)) {
    command_.action = LinuxAction::Run;
    command_.disk = ShortText();
    command_.imageTyped = false;
    command_.refusal = ShortText();
  }

  void Read(int count, const char* const* parameters);

 private:
  bool Refused() const { return command_.action == LinuxAction::Refused; }
  void Refuse(const ShortText& parameter, const ShortText& why);
  void LongOption(int& i, int count, const char* const* parameters, const ShortText& parameter);
  void ShortOptions(int& i, int count, const char* const* parameters, const ShortText& parameter);
  // An option whose value may be a lone digit after it (-d 9): takes that
  // parameter as its value when it is one.
  bool TakeLoneDigit(int& i, int count, const char* const* parameters, const ShortText& parameter,
                     const OptionEntry& entry);
  void DosKey(const ShortText& parameter);
  void Operand(const ShortText& parameter);
  void Apply(const OptionEntry& entry, const ShortText& parameter, bool valued,
             const ShortText& value);
  void Finish();

  const DiskProfile& profile_;
  LinuxCommand& command_;
  ImagingOptions options_;
  bool driveGiven_ = false;
  ShortText drive_;
  ShortText image_;
  bool test_ = false;
  uint8_t lastTrack_ = 0;  // 0: no cylinders asked for
  ShortText cylindersParameter_;
  ShortText updateParameter_;
  ShortText firstOfARun_;  // the first parameter that only an imaging run takes
  bool listGiven_ = false;
  ShortText listImage_;
  OptionKey help_ = OptionKey::Retries;  // Usage, Version or HelpScreen once asked for
  bool helpGiven_ = false;
};

void Reader::Refuse(const ShortText& parameter, const ShortText& why) {
  if (Refused()) return;
  command_.action = LinuxAction::Refused;
  ShortText& line = command_.refusal;
  line = "\"";
  // A long parameter is named by its start: the reason must fit the line.
  line.Append(parameter.Length() > 60 ? SubRange(parameter, 1, 57) + "..." : parameter);
  line.Append("\": ");
  line.Append(why);
  line.Append("; ");
  line.Append(ProgramOf(profile_));
  line.Append(" --help shows every option");
}

void Reader::Read(int count, const char* const* parameters) {
  bool optionsEnded = false;
  for (int i = 0; i < count && !Refused(); ++i) {
    const char* raw = parameters[i];
    const ShortText parameter(raw);
    // Every parameter fits a short text; one that did not would be cut.
    uint32_t length = 0;
    while (raw[length] != '\0') ++length;
    if (length > ShortText::Capacity) {
      Refuse(parameter, "longer than 255 characters, which the programs take at most");
    } else if (optionsEnded) {
      Operand(parameter);
    } else if (parameter == "--") {
      optionsEnded = true;
    } else if (parameter == "-") {
      Refuse(parameter, "no disk comes from standard input, and no image goes to standard output");
    } else if (parameter.At(1) == '-' && parameter.At(2) == '-') {
      LongOption(i, count, parameters, parameter);
    } else if (parameter.At(1) == '-' && parameter.Length() > 1) {
      ShortOptions(i, count, parameters, parameter);
    } else if (parameter.At(1) == '/') {
      DosKey(parameter);
    } else {
      Operand(parameter);
    }
  }
  if (!Refused()) Finish();
}

void Reader::LongOption(int& i, int count, const char* const* parameters,
                        const ShortText& parameter) {
  int equals = 0;
  for (int at = 3; at <= parameter.Length() && equals == 0; ++at) {
    if (parameter.At(at) == '=') equals = at;
  }
  const ShortText name =
      SubRange(parameter, 3, static_cast<int16_t>(equals == 0 ? parameter.Length() : equals - 1));
  // The whole name, or a start of it that fits one option only.
  const OptionEntry* found = nullptr;
  const OptionEntry* second = nullptr;
  for (const OptionEntry& entry : Table) {
    if (entry.longName == nullptr) continue;
    if (name == entry.longName) {
      found = &entry;
      second = nullptr;
      break;
    }
    if (!name.Empty() && StartsWith(ShortText(entry.longName), name.CString())) {
      (found == nullptr ? found : second) = &entry;
    }
  }
  if (found == nullptr) {
    Refuse(parameter, "no such option");
    return;
  }
  if (second != nullptr) {
    Refuse(parameter, ShortText("could be --") + found->longName + " or --" + second->longName);
    return;
  }
  const ShortText longForm = ShortText("--") + found->longName;
  if (equals != 0) {
    if (found->takes == Takes::Nothing) {
      Refuse(parameter, longForm + " takes no value");
      return;
    }
    Apply(*found, parameter, true,
          SubRange(parameter, static_cast<int16_t>(equals + 1), parameter.Length()));
    return;
  }
  if (found->takes == Takes::Value || found->takes == Takes::Name) {
    if (i + 1 >= count) {
      Refuse(parameter, longForm + " needs its " + found->valueName + ": " + longForm +
                            (found->takes == Takes::Name ? " " : "=") + found->valueName);
      return;
    }
    ++i;
    Apply(*found, parameter, true, ShortText(parameters[i]));
    return;
  }
  if (found->takes == Takes::Digit && TakeLoneDigit(i, count, parameters, parameter, *found)) {
    return;
  }
  Apply(*found, parameter, false, ShortText());
}

bool Reader::TakeLoneDigit(int& i, int count, const char* const* parameters,
                           const ShortText& parameter, const OptionEntry& entry) {
  if (i + 1 >= count) return false;
  const ShortText next(parameters[i + 1]);
  if (next.Length() != 1 || next.At(1) < '0' || next.At(1) > '9') return false;
  ++i;
  Apply(entry, parameter, true, next);
  return true;
}

void Reader::ShortOptions(int& i, int count, const char* const* parameters,
                          const ShortText& parameter) {
  for (int at = 2; at <= parameter.Length() && !Refused(); ++at) {
    const uint8_t letter = parameter.At(at);
    const OptionEntry* found = nullptr;
    for (const OptionEntry& entry : Table) {
      if (entry.shortName != 0 && static_cast<uint8_t>(entry.shortName) == letter) found = &entry;
    }
    if (found == nullptr) {
      ShortText why("no such option: -");
      Refuse(parameter, why.Append(letter));
      return;
    }
    if (found->takes == Takes::Nothing) {
      Apply(*found, parameter, false, ShortText());
      continue;
    }
    // The rest of the word is the value; else the next parameter.
    const ShortText rest = SubRange(parameter, static_cast<int16_t>(at + 1), parameter.Length());
    if (!rest.Empty()) {
      Apply(*found, parameter, true, rest);
      return;
    }
    if (found->takes == Takes::Value) {
      if (i + 1 >= count) {
        ShortText form("-");
        form.Append(letter);
        Refuse(parameter,
               form + " needs its " + found->valueName + ": " + form + " " + found->valueName);
        return;
      }
      ++i;
      Apply(*found, parameter, true, ShortText(parameters[i]));
      return;
    }
    if (TakeLoneDigit(i, count, parameters, parameter, *found)) return;
    Apply(*found, parameter, false, ShortText());
  }
}

void Reader::DosKey(const ShortText& parameter) {
  // A file's path, which the DOS keys never are.
  for (int at = 2; at <= parameter.Length(); ++at) {
    if (parameter.At(at) == '/' || parameter.At(at) == '.') {
      Operand(parameter);
      return;
    }
  }
  const ShortText key = LowerText(parameter);
  const OptionEntry* found = nullptr;
  for (const OptionEntry& entry : Table) {
    if (entry.dosKey != 0 && static_cast<uint8_t>(entry.dosKey) == key.At(2)) found = &entry;
  }
  const ShortText rest = SubRange(key, 3, key.Length());
  // Letters after the key's letter are no key's shape at all (/tmp, /oops);
  // digits are told what the key takes.
  bool digits = true;
  for (int at = 1; at <= rest.Length(); ++at)
    digits = digits && rest.At(at) >= '0' && rest.At(at) <= '9';
  if (found == nullptr || !digits) {
    Refuse(parameter,
           "no key of the DOS programs (/rN /mN /tN /dN /o /f /u /h /?), nor the path of a file "
           "(which holds a second \"/\" or a \".\")");
    return;
  }
  ShortText form("/");
  form.Append(key.At(2));
  switch (found->dosDigit) {
    case DosDigit::None:
      if (!rest.Empty()) {
        Refuse(parameter, form + " takes nothing after it");
        return;
      }
      Apply(*found, parameter, false, ShortText());
      return;
    case DosDigit::Tries:
      if (OneDigit(rest, 4, 9) == 0) {
        Refuse(parameter, "/rN takes N from 4 to 9 (and -r N from 1 to 9)");
        return;
      }
      Apply(*found, parameter, true, rest);
      return;
    case DosDigit::Sector:
      if (!rest.Empty() && OneDigit(rest, 1, 9) == 0) {
        Refuse(parameter, "/dN takes N from 1 to 9");
        return;
      }
      Apply(*found, parameter, !rest.Empty(), rest);
      return;
    case DosDigit::Tracks: {
      const uint8_t last = rest.Empty()         ? profile_.BareTrackOption
                           : rest.Length() == 1 ? TrackOfDigit(rest.At(1), profile_)
                                                : 0;
      if (last == 0) {
        ShortText why = form + "N takes N from 1 to ";
        why.Append(HighestTrackDigit(profile_));
        if (found->key == OptionKey::Test) {
          why.Append(" (test mode as far as /mN reads)");
        } else {
          why.Append(", reading 81 to ");
          AppendDecimal(why, MostCylinders(profile_));
          why.Append(" cylinders (and --cylinders=N from 80 to ");
          AppendDecimal(why, MostCylinders(profile_));
          why.Append(")");
        }
        Refuse(parameter, why);
        return;
      }
      if (found->key == OptionKey::Test) {
        Apply(*found, parameter, false, ShortText());
        // /t alone leaves the cylinders to --cylinders, or to test mode's own.
        if (rest.Empty()) return;
      }
      lastTrack_ = last;
      cylindersParameter_ = parameter;
      if (firstOfARun_.Empty()) firstOfARun_ = parameter;
      return;
    }
  }
}

void Reader::Operand(const ShortText& parameter) {
  if (firstOfARun_.Empty()) firstOfARun_ = parameter;
  const ShortText lower = LowerText(parameter);
  if (lower == "a:" || lower == "b:") {
    if (driveGiven_) {
      Refuse(parameter, "a second drive, after " + drive_ + " (one run reads one drive)");
      return;
    }
    driveGiven_ = true;
    drive_ = parameter;
    options_.DriveIndex = lower == "b:" ? 1 : 0;
    return;
  }
  if (parameter.Empty()) {
    Refuse(parameter, "an empty name; name the image, or leave it out for the label's name");
    return;
  }
  if (command_.imageTyped) {
    Refuse(parameter, "a second image name, after \"" + image_ +
                          "\" (one run makes one image; DRIVE is a: or b:)");
    return;
  }
  command_.imageTyped = true;
  image_ = parameter;
}

void Reader::Apply(const OptionEntry& entry, const ShortText& parameter, bool valued,
                   const ShortText& value) {
  if (RunsImaging(entry.key) && firstOfARun_.Empty()) firstOfARun_ = parameter;
  switch (entry.key) {
    case OptionKey::Retries: {
      const uint8_t tries = OneDigit(value, 1, 9);
      if (tries == 0) {
        Refuse(parameter, "the tries per sector are N from 1 to 9: -r N, --retries=N");
        return;
      }
      options_.MaxTries = tries;
      return;
    }
    case OptionKey::Cylinders: {
      const int32_t cylinders = value.Length() <= 3 ? TextToInt(value) : 0;
      if (cylinders < 80 || cylinders > MostCylinders(profile_) || IntToText(cylinders) != value) {
        ShortText why("--cylinders=N takes N from 80 to ");
        AppendDecimal(why, MostCylinders(profile_));
        Refuse(parameter, why);
        return;
      }
      lastTrack_ = static_cast<uint8_t>(cylinders - 1);
      cylindersParameter_ = parameter;
      return;
    }
    case OptionKey::Dump:
      options_.DumpSector = true;
      if (valued) {
        const uint8_t sector = OneDigit(value, 1, 9);
        if (sector == 0) {
          Refuse(parameter, "the sector of the dump is N from 1 to 9: -d N, --dump=N");
          return;
        }
        options_.DumpSectorNumber = sector;
      }
      return;
    case OptionKey::MotorOff:
      options_.MotorOffMethod = true;
      return;
    case OptionKey::Fast:
      options_.FastOrder = true;
      return;
    case OptionKey::Update:
      options_.UpdatePass = true;
      updateParameter_ = parameter;
      return;
    case OptionKey::Test:
      test_ = true;
      return;
    case OptionKey::Disk:
      if (value.Empty()) {
        Refuse(parameter, "--disk takes the disk image file: -i FILE, --disk=FILE");
      } else if (!command_.disk.Empty()) {
        Refuse(parameter, "a second disk for the drive, after " + command_.disk);
      } else {
        command_.disk = value;
      }
      return;
    case OptionKey::List:
      if (value.Empty()) {
        Refuse(parameter, "--list takes the name of an image: --list IMAGE");
      } else if (listGiven_) {
        Refuse(parameter, "a second --list; it lists one image");
      } else {
        listGiven_ = true;
        listImage_ = value;
      }
      return;
    case OptionKey::Usage:
    case OptionKey::Version:
    case OptionKey::HelpScreen:
      if (!helpGiven_) help_ = entry.key;
      helpGiven_ = true;
      return;
  }
}

void Reader::Finish() {
  ProgramRequest& request = command_.request;
  request.action = ProgramAction::Image;
  if (helpGiven_ && help_ == OptionKey::Usage) {
    command_.action = LinuxAction::Usage;
    return;
  }
  if (helpGiven_ && help_ == OptionKey::Version) {
    command_.action = LinuxAction::Version;
    return;
  }
  if (helpGiven_) {
    request.action = ProgramAction::Help;
    request.options = options_;
    return;
  }
  if (listGiven_) {
    if (!firstOfARun_.Empty()) {
      Refuse(firstOfARun_,
             "--list shows an image made before and reads no disk: it takes no other parameter");
      return;
    }
    request.action = ProgramAction::List;
    request.options = options_;
    request.options.ImageName = listImage_;
    return;
  }
  if (test_ && options_.UpdatePass) {
    Refuse(updateParameter_,
           "an update reads into an image made earlier, and test mode makes no image: they "
           "cannot go together");
    return;
  }
  if (test_ && lastTrack_ != 0 && lastTrack_ < 80) {
    Refuse(cylindersParameter_,
           "test mode reads the cylinders from 80 on, and 80 cylinders end before them");
    return;
  }
  options_.TestMode = test_;
  options_.FirstTrack = test_ ? 80 : 0;
  options_.LastTrack = lastTrack_ != 0 ? lastTrack_ : test_ ? profile_.BareTrackOption : 79;
  if (command_.imageTyped) options_.ImageName = image_;
  request.options = options_;
}

// ---- The help and the manual, from the same table.

constexpr int HelpColumn = 24;  // where the meanings begin
constexpr int HelpWidth = 79;

// The words of `text` (codes of the table filled in) in lines of at most
// HelpWidth columns: the first after `label` (on a line of its own when the
// label reaches the column), the rest from the column on. With no label the
// lines begin in column 1.
void Wrapped(TextLineSink sink, const ShortText& label, const char* text,
             const DiskProfile& profile) {
  const int indent = label.Empty() ? 0 : HelpColumn;
  ShortText line = label;
  if (!label.Empty() && line.Length() >= HelpColumn - 1) {
    sink(line);
    line = ShortText();
  }
  bool lineHasWords = false;
  while (*text != '\0') {
    char raw[64];
    size_t length = 0;
    while (text[length] != ' ' && text[length] != '\0' && length < sizeof raw - 1) {
      raw[length] = text[length];
      ++length;
    }
    raw[length] = '\0';
    text += length;
    while (*text == ' ') ++text;
    const ShortText word = Expand(raw, profile);
    if (lineHasWords && line.Length() + 1 + word.Length() > HelpWidth) {
      sink(line);
      line = ShortText();
      lineHasWords = false;
    }
    if (lineHasWords) {
      line.Append(' ');
    } else {
      while (line.Length() < indent) line.Append(' ');
    }
    line.Append(word);
    lineHasWords = true;
  }
  sink(line);
}

void Paragraph(TextLineSink sink, const DiskProfile& profile, const char* text) {
  Wrapped(sink, ShortText(), text, profile);
}

// "-r, --retries=N" as --help shows an option's forms.
ShortText HelpForms(const OptionEntry& entry) {
  ShortText forms("  ");
  if (entry.shortName != 0) {
    forms.Append('-').Append(static_cast<uint8_t>(entry.shortName)).Append(", ");
  } else {
    forms.Append("    ");
  }
  forms.Append("--").Append(entry.longName);
  if (entry.takes == Takes::Value) forms.Append("=");
  if (entry.takes == Takes::Name) forms.Append(" ");
  if (entry.takes == Takes::Digit) forms.Append("[=");
  if (entry.takes != Takes::Nothing) forms.Append(entry.valueName);
  if (entry.takes == Takes::Digit) forms.Append("]");
  return forms;
}

// "/rN", "/m, /mN" as --help shows a DOS key.
ShortText DosForms(const OptionEntry& entry) {
  ShortText forms("  /");
  forms.Append(static_cast<uint8_t>(entry.dosKey));
  if (entry.dosDigit == DosDigit::Tries) forms.Append("N");
  if (entry.dosDigit == DosDigit::Tracks || entry.dosDigit == DosDigit::Sector) {
    forms.Append(", /").Append(static_cast<uint8_t>(entry.dosKey)).Append("N");
  }
  return forms;
}

ShortText SameAs(const OptionEntry& entry) {
  ShortText same("the same as -");
  same.Append(static_cast<uint8_t>(entry.shortName));
  return same.Append(", --").Append(entry.longName);
}

// Text as roff shows it: its hyphens as minus signs (the options' dashes).
ShortText Roff(const ShortText& text) {
  ShortText out;
  for (int i = 1; i <= text.Length(); ++i) {
    const uint8_t c = text.At(i);
    if (c == '-')
      out.Append("\\-");
    else if (c == '\\')
      out.Append("\\e");
    else
      out.Append(c);
  }
  return out;
}

ShortText Bold(const ShortText& text) { return "\\fB" + Roff(text) + "\\fP"; }
ShortText Italic(const ShortText& text) { return "\\fI" + Roff(text) + "\\fP"; }

// "\fB\-r\fP \fIN\fP", "\fB\-\-dump\fP[=\fIN\fP]": one form of an option in roff.
ShortText RoffForm(const OptionEntry& entry, bool shortForm) {
  ShortText name("-");
  if (shortForm) {
    name.Append(static_cast<uint8_t>(entry.shortName));
  } else {
    name.Append('-').Append(entry.longName);
  }
  ShortText form = Bold(name);
  if (entry.takes == Takes::Value) form.Append(shortForm ? " " : "=");
  if (entry.takes == Takes::Name) form.Append(" ");
  if (entry.takes == Takes::Digit) form.Append(shortForm ? "[" : "[=");
  if (entry.takes != Takes::Nothing) form.Append(Italic(entry.valueName));
  if (entry.takes == Takes::Digit) form.Append("]");
  return form;
}

ShortText RoffDosForm(const OptionEntry& entry) {
  ShortText key("/");
  key.Append(static_cast<uint8_t>(entry.dosKey));
  ShortText form = Bold(key);
  if (entry.dosDigit == DosDigit::Tries) form.Append(Italic("N"));
  if (entry.dosDigit == DosDigit::Tracks || entry.dosDigit == DosDigit::Sector) {
    form.Append("[").Append(Italic("N")).Append("]");
  }
  return form;
}

}  // namespace

void ReadLinuxCommandLine(int count, const char* const* parameters, const DiskProfile& profile,
                          LinuxCommand& command) {
  Reader reader(profile, command);
  reader.Read(count, parameters);
}

void ShowUsage(const DiskProfile& profile, TextLineSink sink) {
  sink(Expand("Usage: #P [OPTION]... [DRIVE] [IMAGE]", profile));
  sink(Expand("  or:  #P --list IMAGE", profile));
  sink(ShortText());
  Paragraph(sink, profile,
            "Reads the #S disk in a PC floppy drive into a raw image file of its sectors, with "
            "a map of them beside it in GNU ddrescue's mapfile format.");
  sink(ShortText());
  Paragraph(sink, profile,
            "DRIVE is a: (the default) or b:. IMAGE is the image file, used as typed; without it "
            "the image is named after the disk's label (LABEL#X). A name that is taken gets a "
            "numbered one instead: no file is ever replaced. Options, DRIVE and IMAGE come in "
            "any order; after -- nothing is an option.");
  sink(ShortText());
  sink("Options:");
  for (const OptionEntry& entry : Table) {
    if (entry.longName != nullptr) Wrapped(sink, HelpForms(entry), entry.meaning, profile);
  }
  sink(ShortText());
  sink("The keys of the DOS programs work too, in the shapes their help shows:");
  for (const OptionEntry& entry : Table) {
    if (entry.dosKey == 0) continue;
    if (entry.dosMeaning != nullptr) {
      Wrapped(sink, DosForms(entry), entry.dosMeaning, profile);
    } else {
      Wrapped(sink, DosForms(entry), SameAs(entry).CString(), profile);
    }
  }
  Paragraph(sink, profile,
            "A parameter that begins with \"/\" and holds a second \"/\" or a \".\" is a path, "
            "not a key (/tmp/game#X); anything else that begins with \"/\" or \"-\" is refused.");
  sink(ShortText());
  Paragraph(sink, profile,
            "Exit status: 0 when the image is written (bad sectors or not) or a help is shown; "
            "1 when no image is made (no disk in the drive, or a label sector that cannot be "
            "read and no IMAGE to name the image); 2 when a parameter or a setting is refused, "
            "before any drive is touched. The whole manual: man #P");
}

void ManualSynopsis(const DiskProfile& profile, TextLineSink sink) {
  const ShortText program = Bold(ProgramOf(profile));
  sink(program);
  for (const OptionEntry& entry : Table) {
    if (entry.longName == nullptr || !RunsImaging(entry.key)) continue;
    sink("[" + RoffForm(entry, entry.shortName != 0) + "]");
  }
  sink("[" + Bold("a:") + "|" + Bold("b:") + "] [" + Italic("IMAGE") + "]");
  sink(".br");
  sink(program);
  for (const OptionEntry& entry : Table) {
    if (entry.key == OptionKey::List) sink(RoffForm(entry, false));
  }
  sink(".br");
  sink(program);
  ShortText helps;
  for (const OptionEntry& entry : Table) {
    if (entry.key != OptionKey::Usage && entry.key != OptionKey::Version) continue;
    if (!helps.Empty()) helps.Append(" | ");
    if (entry.shortName != 0) helps.Append(RoffForm(entry, true)).Append(" | ");
    helps.Append(RoffForm(entry, false));
  }
  sink(helps);
  sink(".br");
  sink(program);
  ShortText dos = "[" + Bold("a:") + "|" + Bold("b:") + "] [" + Italic("IMAGE") + "]";
  for (const OptionEntry& entry : Table) {
    if (entry.dosKey == 0 || entry.key == OptionKey::HelpScreen) continue;
    dos.Append(" [").Append(RoffDosForm(entry)).Append("]");
  }
  sink(dos);
  sink(".br");
  sink(program);
  ShortText screens;
  for (const OptionEntry& entry : Table) {
    if (entry.key != OptionKey::HelpScreen) continue;
    if (!screens.Empty()) screens.Append(" | ");
    screens.Append(RoffDosForm(entry));
  }
  sink(screens);
}

void ManualOptions(const DiskProfile& profile, TextLineSink sink) {
  for (const OptionEntry& entry : Table) {
    if (entry.longName == nullptr) continue;
    sink(".TP");
    ShortText forms;
    if (entry.shortName != 0) forms = RoffForm(entry, true) + ", ";
    sink(forms + RoffForm(entry, false));
    sink(Roff(Expand(entry.meaning, profile)) + ".");
  }
  sink(".PP");
  sink("The keys of the DOS programs, in the shapes their help shows:");
  for (const OptionEntry& entry : Table) {
    if (entry.dosKey == 0) continue;
    sink(".TP");
    sink(RoffDosForm(entry));
    sink(Roff(entry.dosMeaning != nullptr ? Expand(entry.dosMeaning, profile) : SameAs(entry)) +
         ".");
  }
}
