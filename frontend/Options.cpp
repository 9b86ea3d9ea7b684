#include "frontend/Options.h"

#include "base/Services.h"
#include "frontend/ConsoleLines.h"
#include "textutil/TextUtil.h"

const ShortText SeparatorLine =
    "--------------------------------------------------------------------------";

namespace {

ShortText Parameter(uint8_t index) { return LowerText(TheDos().ParamStr(index)); }

ShortText FirstTwo(const ShortText& parameter) { return SubRange(parameter, 1, 2); }

void SelectDrive(const ShortText& parameter, ImagingOptions& options) {
  if (parameter == "a:") options.DriveIndex = 0;
  if (parameter == "b:") options.DriveIndex = 1;
}

// The help, with the program's name in front of the lines that show a command.
// The help's lines as tables, which take less of the DOS programs' code than a
// call for each line.
const char* const HelpKeys[] = {
    " - key /dN try to show dump of track 0 head 0 sector N",
    "   by default N=1, means /d is the same /d1",
    " - key /o enable MotorOff method each 4,6,8 tries",
    " - key /rN set max tries to read bad sector",
    "   by default N=5",
    " - key /mN enable 8N tracks, N = 1..5 means 81-85 tracks",
    "   /m is the same /m3 for 83",
    "by default drive [A:], file name gets from disk name",
};
// Each after the program's name.
const char* const HelpExamples[] = {
    " /m5          - dump disk A: names as DiskName with max tracks",
    " b:           - dump disk B: names as DiskName",
    " a: MYDSK     - dump disk A: names as MYDSK",
    " a: MYDSK /m2 - dump disk A: names as MYDSK with 82 tracks",
    " a: /d9       - dump disk A: names as DiskName with dump sector 9",
    " /d /r2       - dump disk A: names as DiskName with dump sector 1",
};

// The keys the lines above never told of, in their style.
const char* const MoreKeys[] = {
    "More keys:",
    " - key /u update an image made before: read again what its map lists as bad",
    " - key /f read the sectors of a track in the order they pass under the head",
    " - key /t test mode: read tracks from 80 on, as far as /mN would, no file",
};

void ShowHelp(const ShortText& exe, const DiskProfile& profile) {
  WriteLine(exe + " drive|key <file> <keys>");
  for (const char* line : HelpKeys) WriteLine(line);
  WriteLine(SeparatorLine);
  WriteLine("Examples:");
  for (const char* line : HelpExamples) WriteLine(exe + line);
  WriteLine("                            and 2 retries to read bad sectors");
  for (const char* line : MoreKeys) WriteLine(line);
  WriteLine(profile.HasTrDosCatalogue
                ? " - key --list <file> show the files of a TR-DOS image, with no drive"
                : " - key --list <file> (in DISCMILL) show the files of a TR-DOS image");
}

}  // namespace

uint8_t ParseTrackOption(const ShortText& parameter, const DiskProfile& profile) {
  if (parameter.Length() == 2) return profile.BareTrackOption;
  const uint8_t third = parameter.At(3);
  for (uint8_t i = 0; i < profile.TrackOptionCount; ++i) {
    if (profile.TrackOptionTable[i].character == third)
      return profile.TrackOptionTable[i].lastTrack;
  }
  return 79;
}

uint8_t ParseTriesOption(const ShortText& parameter) {
  const uint8_t third = parameter.At(3);
  if (third >= '4' && third <= '9') return static_cast<uint8_t>(third - '0');
  return 3;
}

ImagingOptions DefaultOptions(const DiskProfile& profile) {
  ImagingOptions options{};
  options.DriveIndex = 0;
  options.FirstTrack = 0;
  options.LastTrack = 79;
  options.MaxTries = 5;
  options.TestMode = false;
  options.MotorOffMethod = false;
  options.FastOrder = false;
  options.UpdatePass = false;
  options.DumpSector = false;
  options.DumpSectorNumber = 1;
  options.ImageName = profile.DefaultImageName;
  return options;
}

ImagingOptions ParseCommandLine(const DiskProfile& profile) {
  ImagingOptions options = DefaultOptions(profile);
  const uint8_t count = TheDos().ParamCount();
  if (count >= 1) SelectDrive(Parameter(1), options);
  if (count >= 2) {
    // File names on this host are case-sensitive: the name keeps the case it
    // was typed in, while every test is made on its lower-cased form.
    if (Parameter(2).At(1) != '/') options.ImageName = TheDos().ParamStr(2);
  }

  for (int i = 1; i <= count; ++i) {
    const ShortText parameter = Parameter(static_cast<uint8_t>(i));
    const ShortText key = FirstTwo(parameter);
    if (key == "/t") {
      options.TestMode = true;
      options.FirstTrack = 80;
      options.LastTrack = ParseTrackOption(parameter, profile);
    } else if (key == "/m") {
      options.LastTrack = ParseTrackOption(parameter, profile);
    } else if (key == "/r") {
      options.MaxTries = ParseTriesOption(parameter);
    } else if (key == "/o") {
      options.MotorOffMethod = true;
    } else if (key == "/f") {
      options.FastOrder = true;
    } else if (key == "/u") {
      options.UpdatePass = true;
    } else if (key == "/d") {
      options.DumpSector = true;
      const uint8_t digit = parameter.At(3);
      if (parameter.Length() == 3 && digit >= '1' && digit <= '9') {
        options.DumpSectorNumber = static_cast<uint8_t>(digit - '0');
      }
    }
  }
  return options;
}

bool HelpRequested() {
  // "/?" is the help wherever it stands, as in DOS's own commands: a user who
  // asks what the keys are never gets a run instead.
  const uint8_t count = TheDos().ParamCount();
  for (int i = 1; i <= count; ++i) {
    if (Parameter(static_cast<uint8_t>(i)) == "/?") return true;
  }
  return Parameter(1) == "/h";
}

void ShowBanner(const DiskProfile& profile, bool fullHelp) {
  const ShortText exe = ShortText(profile.ProgramName) + ".EXE";
  WriteLine(profile.BannerTitle);
  WriteLine("Images ZX Spectrum disks in a PC floppy drive; report faults to the maintainers");
  WriteLine("Free software: copy it, change it and give it away");
  WriteLine(SeparatorLine);
  if (fullHelp) {
    ShowHelp(exe, profile);
  } else {
    WriteLine(exe + " /h - for help");
  }
  WriteLine(SeparatorLine);
  TheConsole().LineEnd();
}
