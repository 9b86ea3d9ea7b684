// The command line, the banner and the help.
#pragma once

#include <stdint.h>

#include "base/ShortText.h"
#include "profiles/DiskProfile.h"

struct ImagingOptions {
  uint8_t DriveIndex;  // 0 = A:, 1 = B:
  uint8_t FirstTrack;
  uint8_t LastTrack;  // inclusive
  uint8_t MaxTries;
  bool TestMode;        // read from cylinder 80 on and write no file
  bool MotorOffMethod;  // motor off and on at tries 4, 6 and 8
  bool FastOrder;       // each side's sectors in the order they pass under the head
  bool UpdatePass;      // read again only what the map beside the image lists as missing
  bool DumpSector;
  uint8_t DumpSectorNumber;
  ShortText ImageName;
};

extern const ShortText SeparatorLine;  // 74 "-"

// The settings every run starts from, before the command line changes them.
ImagingOptions DefaultOptions(const DiskProfile& profile);

// The DOS command line: the drive first, the image name second, options by
// their first two characters anywhere, and nothing ever refused.
ImagingOptions ParseCommandLine(const DiskProfile& profile);
uint8_t ParseTrackOption(const ShortText& parameter, const DiskProfile& profile);
uint8_t ParseTriesOption(const ShortText& parameter);
// Whether the DOS command line asks for the help instead of an imaging run:
// "/h" as the first parameter, or "/?" anywhere.
bool HelpRequested();

// The banner, then the full help or the line that points to it.
void ShowBanner(const DiskProfile& profile, bool fullHelp);
