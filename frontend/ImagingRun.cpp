#include "frontend/ImagingRun.h"

#include "driver/FloppyController.h"
#include "frontend/ConsoleLines.h"
#include "frontend/CylinderLoop.h"
#include "frontend/SectorDump.h"
#include "platform/Services.h"
#include "textutil/TextUtil.h"

bool SideOneHeadZero = false;

namespace {

constexpr uint16_t ConfigurationControlPort = 0x3F7;

// Exit statuses: every end the run reaches by itself is 0, except the two that
// leave no image at all, so that a script can tell that nothing was saved.
constexpr int NoImage = 1;

void StopDrive(uint8_t drive) {
  FdcRecalibrate(drive);
  FdcMotorsOff();
}

// The label sector doubles as the probe: a rate counts as found when it reads.
void ReadLabelSector(uint8_t drive, uint8_t head, uint8_t headNumber, const DiskProfile& profile) {
  FdcReadSector(static_cast<uint8_t>(head * 4 + drive), 0, headNumber, profile.LabelSector,
                profile.SizeCode, profile.EndOfTrack);
}

// TR-DOS writes head number 0 into the IDs of both sides, while other formatters
// write the side's own number: ask side 1 for head number 1 and see.
void TestSideOneHeadNumber(uint8_t drive, const DiskProfile& profile) {
  ReadLabelSector(drive, 1, 1, profile);
  if (FdcStatus != FdcOk) {
    WriteLine(profile.SideOneHeadZeroNotice);
    SideOneHeadZero = true;
  }
}

ShortText ReadDiskLabel(const DiskProfile& profile) {
  ShortText label;
  for (uint16_t i = 0; i < profile.LabelLength; ++i) {
    const uint8_t byte = SectorBuffer[profile.LabelOffset + i];
    if (byte != ' ') label.Append(byte);
  }
  return label;
}

void NameImage(ImagingOptions& options, const DiskProfile& profile) {
  const ShortText label = ReadDiskLabel(profile);
  if (LowerText(options.ImageName) == profile.DefaultImageName) {
    ShortText base = LabelToFileName(label);
    // A label of spaces would leave a bare extension: a hidden file here, and
    // no valid name at all on DOS.
    options.ImageName = base.Empty() ? profile.DefaultImageName : base + profile.ImageExtension;
  }
  TheConsole().WriteText("Disk name: [");
  TheConsole().WriteText(label);
  TheConsole().WriteText("]");
  options.ImageName = UniqueFileName(options.ImageName);
  TheConsole().WriteText(" (");
  TheConsole().WriteText(options.ImageName);
  TheConsole().WriteText(")");
  TheConsole().LineEnd();
}

}  // namespace

uint8_t ProbeDataRate(uint8_t driveIndex, const DiskProfile& profile) {
  // The controller is tried at every rate a PC controller offers, fastest first;
  // a disk recorded at another rate shows no sector IDs at all.
  for (uint8_t rate = Rate500; rate <= Rate125; ++rate) {
    TheMachine().PortOut(ConfigurationControlPort, rate);
    ReadLabelSector(driveIndex, 0, 0, profile);
    if (FdcStatus == FdcOk) return rate;
  }
  FdcStatus = FdcSectorNotFound;
  return NoDataRate;
}

int RunImaging(ImagingOptions& options, const DiskProfile& profile) {
  Console& console = TheConsole();
  const uint8_t drive = options.DriveIndex;

  console.WriteText("Drive ");
  console.WriteChar(static_cast<uint8_t>('A' + drive));
  WriteLine(": is initializing...");

  FdcInit(drive);
  if (FdcStatus != FdcOk) {
    WriteLine(ShortText("FDC init error [") + FdcStatusText(FdcStatus) + "]");
    if (profile.RecalibrateOnInitError) FdcRecalibrate(drive);
    FdcMotorsOff();
    return NoImage;
  }

  console.WriteText(FdcStatusText(FdcStatus));
  console.WriteText(", ");
  WriteLine(DataRateText(ProbeDataRate(drive, profile)));

  if (profile.ChecksSideOneHeadId) TestSideOneHeadNumber(drive, profile);

  FileHandle image = -1;
  if (options.TestMode) {
    console.LineEnd();
    console.WriteText("TEST [");
    console.WriteInt(options.FirstTrack, 0);
    console.WriteText("..");
    console.WriteInt(options.LastTrack + 1, 0);
    WriteLine("] TRACKS MODE");
  } else {
    ReadLabelSector(drive, 0, 0, profile);
    if (FdcStatus != FdcOk) {
      WriteLine(profile.LabelReadErrorText + FdcStatusText(FdcStatus) + "]");
      StopDrive(drive);
      return NoImage;
    }
    NameImage(options, profile);
    if (options.MotorOffMethod) WriteLine(profile.MotorOffNotice);
    if (options.DumpSector && !ShowSectorDump(options, profile)) return 0;
    console.LineEnd();
    console.WriteText("Dumping ");
    console.WriteInt(options.LastTrack + 1, 0);
    WriteLine(" tracks...");
    image = TheDos().CreateFile(options.ImageName);
  }

  ReadCylinders(options, profile, SideOneHeadZero, image);

  if (!options.TestMode) TheDos().CloseFile(image);
  StopDrive(drive);

  // Blank the row of the last progress line, then leave "Done." on a row of its own.
  console.CarriageReturn();
  for (int i = 0; i < 60; ++i) console.WriteChar(' ');
  console.LineEnd();
  WriteLine("Done.");
  console.LineEnd();
  return 0;
}
