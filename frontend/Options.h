// The command line, the banner and the help.
#pragma once

#include <stdint.h>

#include "profiles/DiskProfile.h"
#include "textutil/ShortText.h"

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

ImagingOptions ParseCommandLine(const DiskProfile& profile);
uint8_t ParseTrackOption(const ShortText& parameter, const DiskProfile& profile);
uint8_t ParseTriesOption(const ShortText& parameter);
void ShowBanner(const DiskProfile& profile);

// Whether the command line asks for the help instead of an imaging run.
bool HelpRequested();

// The whole program: clear the screen, read the command line, show the banner,
// and run the imaging unless the help was asked for. Gives the exit status.
int RunProgram(const DiskProfile& profile);
