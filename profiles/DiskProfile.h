// What makes one program a TR-DOS reader and the other an iS-DOS reader: the
// geometry and sector numbering of the disks, where their label lies, and the
// names and messages of the program. Each program binds exactly one, fixed when
// it is built.
#pragma once

#include <stdint.h>

#include "textutil/ShortText.h"

struct TrackOptionEntry {
  uint8_t character;  // third character of a "/m" or "/t" parameter
  uint8_t lastTrack;
};

struct DiskProfile {
  ShortText ProgramName;
  ShortText BannerTitle;
  // The last cylinder for "/mN" and "/tN"; a character that is not listed gives 79.
  TrackOptionEntry TrackOptionTable[8];
  uint8_t TrackOptionCount;
  uint8_t BareTrackOption;  // "/m" or "/t" alone

  uint8_t SizeCode;  // N of the sector IDs
  uint16_t SectorBytes;
  uint8_t SectorsPerTrack;
  uint8_t SectorIds[16];  // R of each slot of a track side, in slot order
  uint8_t EndOfTrack;
  uint16_t TrackSideBytes;

  uint8_t LabelSector;
  uint16_t LabelOffset;
  uint8_t LabelLength;
  ShortText LabelReadErrorText;

  ShortText DefaultImageName;
  ShortText ImageExtension;

  bool ChecksSideOneHeadId;
  ShortText SideOneHeadZeroNotice;
  bool RecalibrateOnInitError;
  ShortText MotorOffNotice;
  uint8_t ProgressSectorWidth;
  // The disk keeps a TR-DOS catalogue on its first track, which names the
  // files that bad sectors hurt.
  bool HasTrDosCatalogue;
};

extern const DiskProfile TrDosProfile;
extern const DiskProfile IsDosProfile;
