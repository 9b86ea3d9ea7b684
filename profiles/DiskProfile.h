// What makes one program a TR-DOS reader and the other an iS-DOS reader: the
// geometry and sector numbering of the disks, where their label lies, and the
// names and messages of the program. Each program binds exactly one, fixed when
// it is built.
#pragma once

#include <stdint.h>

#include "base/ShortText.h"

// The geometry of the two formats, from which each profile and its storage
// are sized.
constexpr uint8_t TrDosSectors = 16;  // a side
constexpr uint16_t TrDosSectorBytes = 256;
constexpr uint8_t IsDosSectors = 5;
constexpr uint16_t IsDosSectorBytes = 1024;
// The most sectors a side holds in either format.
constexpr uint8_t MostSectorsPerSide = TrDosSectors > IsDosSectors ? TrDosSectors : IsDosSectors;

// The most tries a sector is ever given ("/r9"): as many reads of one sector
// as the combining of reads with a CRC error keeps.
constexpr uint8_t MostSectorReads = 9;

struct TrackOptionEntry {
  uint8_t character;  // third character of a "/m" or "/t" parameter
  uint8_t lastTrack;
};

// The texts are string literals rather than ShortText, which would take 256
// bytes of the DOS programs' data segment each.
struct DiskProfile {
  const char* ProgramName;
  const char* BannerTitle;
  // The last cylinder for "/mN" and "/tN"; a character that is not listed gives 79.
  TrackOptionEntry TrackOptionTable[8];
  uint8_t TrackOptionCount;
  uint8_t BareTrackOption;  // "/m" or "/t" alone

  uint8_t SizeCode;  // N of the sector IDs
  uint16_t SectorBytes;
  uint8_t SectorsPerTrack;
  uint8_t SectorIds[MostSectorsPerSide];  // R of each slot of a track side, in slot order
  uint8_t EndOfTrack;
  uint16_t TrackSideBytes;

  uint8_t LabelSector;
  uint16_t LabelOffset;
  uint8_t LabelLength;
  const char* LabelReadErrorText;

  const char* DefaultImageName;
  const char* ImageExtension;

  bool ChecksSideOneHeadId;
  const char* SideOneHeadZeroNotice;
  bool RecalibrateOnInitError;
  const char* MotorOffNotice;
  uint8_t ProgressSectorWidth;
  // The disk keeps a TR-DOS catalogue on its first track, which names the
  // files that bad sectors hurt.
  bool HasTrDosCatalogue;

  // Working storage sized by the disks, defined beside the profile so that a
  // program holds only its own: one track side (TrackSideBytes), the reads
  // of one sector combined byte by byte (MostSectorReads of SectorBytes), and
  // the side read before, on its way to the image file (TrackSideBytes).
  uint8_t* TrackBuffer;
  uint8_t* VoteReads;
  uint8_t* OutgoingSide;
};

// The slot of a track side (from 0) that holds the sector numbered `sector`;
// SectorsPerTrack when no slot does.
inline uint8_t SlotOfSector(const DiskProfile& profile, uint8_t sector) {
  uint8_t slot = 0;
  while (slot < profile.SectorsPerTrack && profile.SectorIds[slot] != sector) ++slot;
  return slot;
}

extern const DiskProfile TrDosProfile;
extern const DiskProfile IsDosProfile;
