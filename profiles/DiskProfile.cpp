#include "profiles/DiskProfile.h"

// The banners carry the project's version, which the build passes in as
// DISC_VERSION.

namespace {

// Each profile's storage is sized from the same figures as its geometry.
uint8_t trDosTrack[TrDosSectors * TrDosSectorBytes];
uint8_t trDosVotes[MostSectorReads * TrDosSectorBytes];
uint8_t trDosOutgoing[TrDosSectors * TrDosSectorBytes];
uint8_t isDosTrack[IsDosSectors * IsDosSectorBytes];
uint8_t isDosVotes[MostSectorReads * IsDosSectorBytes];
uint8_t isDosOutgoing[IsDosSectors * IsDosSectorBytes];

}  // namespace

// TR-DOS formats 16 sectors of 256 bytes a side and keeps the disk label in
// bytes 0xF5..0xFC of sector 9 of the first track, its system sector.
const DiskProfile TrDosProfile = {
    .ProgramName = "DISCMILL",
    .BannerTitle = "Brackenfold v" DISC_VERSION "  Reading TR-DOS floppy disk",
    .TrackOptionTable =
        {{'1', 80}, {'2', 81}, {'3', 82}, {'4', 83}, {'5', 84}, {'6', 85}, {'7', 86}},
    .TrackOptionCount = 7,
    .BareTrackOption = 84,
    .SizeCode = 1,
    .SectorBytes = TrDosSectorBytes,
    .SectorsPerTrack = TrDosSectors,
    .SectorIds = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
    .EndOfTrack = 16,
    .TrackSideBytes = sizeof trDosTrack,
    .LabelSector = 9,
    .LabelOffset = 245,
    .LabelLength = 8,
    .LabelReadErrorText = "9th sector read error [",
    .DefaultImageName = "_trdos.trd",
    .ImageExtension = ".trd",
    .ChecksSideOneHeadId = true,
    .SideOneHeadZeroNotice = "HOBETA or real TR-DOS formatted",
    .RecalibrateOnInitError = false,
    .MotorOffNotice = "Motor off method each 4,6,8 tries is enabled",
    .ProgressSectorWidth = 2,
    .HasTrDosCatalogue = true,
    .TrackBuffer = trDosTrack,
    .VoteReads = trDosVotes,
    .OutgoingSide = trDosOutgoing,
};

// iS-DOS formats five sectors of 1024 bytes a side, numbered 1, 2, 3, 4 and 9,
// and keeps the disk label in bytes 2..9 of sector 1 of the first track.
const DiskProfile IsDosProfile = {
    .ProgramName = "DISCLOOM",
    .BannerTitle = "Brackenfold v" DISC_VERSION "  Reading iS-DOS floppy disk",
    .TrackOptionTable = {{'1', 80}, {'2', 81}, {'3', 82}, {'4', 83}, {'5', 84}},
    .TrackOptionCount = 5,
    .BareTrackOption = 82,
    .SizeCode = 3,
    .SectorBytes = IsDosSectorBytes,
    .SectorsPerTrack = IsDosSectors,
    .SectorIds = {1, 2, 3, 4, 9},
    .EndOfTrack = 9,
    .TrackSideBytes = sizeof isDosTrack,
    .LabelSector = 1,
    .LabelOffset = 2,
    .LabelLength = 8,
    .LabelReadErrorText = "1st sector read error [",
    .DefaultImageName = "_isdos.isd",
    .ImageExtension = ".isd",
    .ChecksSideOneHeadId = false,
    .SideOneHeadZeroNotice = "",
    .RecalibrateOnInitError = true,
    .MotorOffNotice = "MotorOff method each 4,6,8 tries is enabled",
    .ProgressSectorWidth = 0,
    .HasTrDosCatalogue = false,
    .TrackBuffer = isDosTrack,
    .VoteReads = isDosVotes,
    .OutgoingSide = isDosOutgoing,
};
