#include "frontend/ImagingRun.h"

#include "base/Services.h"
#include "driver/FloppyController.h"
#include "frontend/ConsoleLines.h"
#include "frontend/CylinderLoop.h"
#include "frontend/FormatHint.h"
#include "frontend/ImageReview.h"
#include "frontend/MapReader.h"
#include "frontend/MapWriter.h"
#include "frontend/ProgramReport.h"
#include "frontend/RunSummary.h"
#include "frontend/SectorDump.h"
#include "frontend/SectorMap.h"
#include "frontend/UpdatePass.h"
#include "textutil/TextUtil.h"

namespace {

// Exit statuses: every end the run reaches by itself is 0, except those that
// leave no image at all, so that a script can tell that nothing was saved.
constexpr int NoImage = 1;
// An option that cannot go with the other settings, refused before the drive is
// touched.
constexpr int BadSetting = 2;

void StopDrive(uint8_t drive) {
  FdcRecalibrate(drive);
  FdcMotorsOff();
}

// The label sector doubles as the probe: a rate counts as found when it reads.
void ReadLabelSector(uint8_t drive, uint8_t head, uint8_t headNumber, const DiskProfile& profile) {
  FdcReadSector(upd765::UnitHead(drive, head), 0, headNumber, profile.LabelSector, profile.SizeCode,
                profile.EndOfTrack);
}

// TR-DOS writes head number 0 into the IDs of both sides, while other formatters
// write the side's own number: ask side 1 for head number 1 and see. Only a
// controller that did not find that ID says anything: a CRC error shows that it
// found it, and a read that got no answer shows nothing, so such a read is
// tried again. The same sector under head number 0 then settles it; when it is
// not there either, the side holds no such sector at all (one side, or a rate
// that reads nothing), and it is read as TR-DOS writes it.
void TestSideOneHeadNumber(RunState& run, uint8_t drive, const DiskProfile& profile,
                           uint8_t tries) {
  for (int attempt = 1; attempt <= tries; ++attempt) {
    ReadLabelSector(drive, 1, 1, profile);
    const uint8_t answer = FdcIdAnswer();
    if (answer == FdcIdFound) return;
    if (answer != FdcIdNotFound) continue;
    ReadLabelSector(drive, 1, 0, profile);
    if (FdcIdAnswer() == FdcIdUnknown) continue;
    WriteLine(profile.SideOneHeadZeroNotice);
    run.sideOneHeadZero = true;
    return;
  }
}

// The label sector with the tries every sector gets; FdcStatus is that of the last.
bool ReadLabel(uint8_t drive, const DiskProfile& profile, uint8_t tries) {
  for (int attempt = 1; attempt <= tries; ++attempt) {
    ReadLabelSector(drive, 0, 0, profile);
    if (FdcStatus == FdcOk) return true;
  }
  return false;
}

ShortText ReadDiskLabel(const DiskProfile& profile) {
  ShortText label;
  for (uint16_t i = 0; i < profile.LabelLength; ++i) {
    const uint8_t byte = SectorBuffer[profile.LabelOffset + i];
    if (byte != ' ') label.Append(byte);
  }
  return label;
}

// How the image got its name. A name the program chose (made from the label,
// or numbered because the name given was taken) gives way to the next free
// one when another program takes it meanwhile; a typed name does not.
struct ImageNaming {
  bool chosen;
  NameSource source;
  ShortText base;  // the name the numbered ones are made from
};

// The image and its map are named as a pair: the first name under which both
// are free, so that a map left from another image (or a directory of its name)
// never stands beside an image it does not describe. The image's name becomes
// that of the pair.
void TakeFreePair(ShortText& name, const ImageNaming& naming, const DiskProfile& profile) {
  NumberedNames numbered(naming.base, naming.source);
  for (bool first = true;; first = false) {
    const ShortText& candidate = first ? naming.base : numbered.Next();
    // Every name taken: the exclusive create stops the run with error 080.
    if (candidate.Empty()) {
      name = naming.base;
      return;
    }
    if (FindFileError(candidate) == 0) continue;
    const ShortText map = PlannedMapName(candidate, profile);
    if (map.Empty() || FindFileError(map) != 0) {
      name = candidate;
      return;
    }
  }
}

// The name of the image was typed (not the default, nor a directory to hold
// the image named after the label).
bool NameTyped(const ImagingOptions& options, const DiskProfile& profile) {
  return LowerText(options.ImageName) != profile.DefaultImageName &&
         !NamesDirectory(options.ImageName);
}

// An image of this name is there already: when its map lists sectors not read
// clean, the user may rather want /u, which reads only those into it than a
// new image of the whole disk, and is told so.
void TellOfUpdatePass(RunState& run, const ShortText& image, const DiskProfile& profile) {
  const ShortText map = PlannedMapName(image, profile);
  const FileHandle file = map.Empty() ? FileHandle{-1} : TheDos().OpenFile(image, false);
  if (file < 0) return;
  const uint32_t size = TheDos().FileSize(file);
  TheDos().CloseFile(file);
  sector_map::MapFacts facts;
  ShortText why;
  // /u refuses an image whose run found a write fault.
  if (!sector_map::ReadMapFile(map, image, profile, size, facts, why, run.statuses) ||
      facts.writeFault)
    return;
  uint16_t missing = 0;
  const uint32_t sectors = (facts.lastTrack - facts.firstTrack + 1u) * 2u * profile.SectorsPerTrack;
  for (uint32_t i = 0; i < sectors; ++i)
    missing += run.statuses.At(static_cast<uint16_t>(i)) != sector_map::ReadClean;
  if (missing == 0) return;
  ShortText line = image + " exists, and its map lists ";
  AppendDecimal(line, missing);
  line.Append(missing == 1 ? " sector" : " sectors");
  ProgramReport(profile, line +
                             " as not read clean: this run makes a new image; /u with the name " +
                             image + " reads only those into it");
}

// Without `labelRead` the label sector could not be read, and the name typed
// is the image's.
void NameImage(RunState& run, ImagingOptions& options, const DiskProfile& profile,
               const ShortText& label, bool labelRead, ImageNaming& naming) {
  naming.chosen = false;
  naming.source = NameSource::Typed;
  const bool labelName = LowerText(options.ImageName) == profile.DefaultImageName;
  // A directory given as the image name holds the image named after the label, as cp does.
  const bool directory = !labelName && NamesDirectory(options.ImageName);
  if (labelRead && (labelName || directory)) {
    ShortText base = LabelToFileName(label);
    // A label of spaces would leave a bare extension: a hidden file here, and
    // no valid name at all on DOS.
    if (base.Empty()) {
      base = profile.DefaultImageName;
    } else {
      base.Append(profile.ImageExtension);
    }
    if (directory) {
      if (options.ImageName.At(options.ImageName.Length()) != '/') options.ImageName.Append('/');
      options.ImageName.Append(base);
    } else {
      options.ImageName = base;
    }
    naming.chosen = true;
    naming.source = NameSource::Label;
  }
  if (labelRead) {
    WriteText("Disk name: [");
    TheConsole().WriteText(label);
    WriteText("]");
  } else {
    WriteText("Disk name: the label could not be read");
  }
  naming.base = options.ImageName;
  // A pass over an image made before takes the name as it is: that image is
  // the one to update.
  if (!options.UpdatePass) TakeFreePair(options.ImageName, naming, profile);
  if (options.ImageName != naming.base) naming.chosen = true;
  WriteText(" (");
  TheConsole().WriteText(options.ImageName);
  WriteText(")");
  TheConsole().LineEnd();
  if (!options.UpdatePass && options.ImageName != naming.base)
    TellOfUpdatePass(run, naming.base, profile);
}

// Another run may have taken the name since it was found free, while the dump
// waited for its key or on the same label at the same moment. A name the
// program chose then gives way to the next free pair, and the screen says so;
// a name typed as it is must be that name or nothing, so its exclusive create
// stops the run with error 080 and the other file stays. For a chosen name the
// map is created first: when the image's name is then found taken, the empty
// map is removed again, and an image never stands beside a map of another.
FileHandle CreateImage(ImagingOptions& options, const ImageNaming& naming,
                       const DiskProfile& profile, FileHandle& map) {
  const ShortText shown = options.ImageName;
  FileHandle image = -1;
  if (!naming.chosen) {
    // A typed name is that pair or nothing: the image first, so that a missing
    // directory or a taken name is told of the image.
    image = TheDos().CreateFile(options.ImageName);
    const ShortText mapName = PlannedMapName(options.ImageName, profile);
    map = mapName.Empty() ? FileHandle{-1} : TheDos().CreateFile(mapName);
    return image;
  }
  for (uint16_t attempt = 0; attempt < 1000 && image < 0; ++attempt) {
    map = -1;
    const ShortText mapName = PlannedMapName(options.ImageName, profile);
    if (!mapName.Empty()) {
      map = TheDos().CreateNewFile(mapName);
    }
    if (map >= 0 || mapName.Empty()) {
      image = TheDos().CreateNewFile(options.ImageName);
      if (image < 0 && map >= 0) {
        // The empty map just made would stand beside no image: it goes.
        TheDos().CloseFile(map);
        TheDos().DeleteFile(mapName);
      }
    }
    if (image < 0) TakeFreePair(options.ImageName, naming, profile);
  }
  // Every pair taken: the exclusive create stops the run with error 080.
  if (image < 0) image = TheDos().CreateFile(options.ImageName);
  if (options.ImageName != shown) {
    TheConsole().WriteText(shown);
    WriteText(" was taken meanwhile: the image is ");
    WriteLine(options.ImageName);
  }
  return image;
}

// A label sector that cannot be read loses the disk's name, not the disk: with
// a name typed for the image, the disk is read as any other and the label
// sector recorded as the bad sector it is. Not so when the disk is plainly the
// other program's, or nothing on it reads at any rate; and without a name the
// image has none, which the user is told how to give.
bool GoOnWithoutLabel(const ImagingOptions& options, const DiskProfile& profile, uint8_t drive,
                      uint8_t dataRate) {
  if (HintOtherFormat(drive, profile) || dataRate == NoDataRate) return false;
  if (NameTyped(options, profile)) {
    TheMachine().PortOut(upd765::PORT_CCR, dataRate);
    return true;
  }
  ShortText hint;
  hint = options.UpdatePass ? "the label sector cannot be read, so the disk does not tell which "
                              "image to update; with the image's name typed the pass goes on: "
                            : "the label sector cannot be read, so the disk gives the image no "
                              "name; with a name typed for it the disk is imaged all the same: ";
  hint.Append(LowerText(profile.ProgramName));
  hint.Append(' ');
  hint.Append(static_cast<uint8_t>('a' + drive));
  hint.Append(": NAME");
  hint.Append(profile.ImageExtension);
  if (options.UpdatePass) hint.Append(" /u");
  ProgramReport(profile, hint);
  return false;
}

// Blank the row of the last progress line, then leave "Done." on a row of its own.
void ShowDone() {
  Console& console = TheConsole();
  console.CarriageReturn();
  for (int i = 0; i < 60; ++i) console.WriteChar(' ');
  console.LineEnd();
  WriteLine("Done.");
  console.LineEnd();
}

}  // namespace

uint8_t ProbeDataRate(uint8_t driveIndex, const DiskProfile& profile, uint8_t tries) {
  // The controller is tried at every rate a PC controller offers, fastest first;
  // a disk recorded at another rate shows no sector IDs at all. The rate is
  // right once the label sector's ID is found, even with a CRC error in the
  // sector: the label read then has its own tries.
  bool answered = false;
  for (uint8_t rate = Rate500; rate <= Rate125; ++rate) {
    TheMachine().PortOut(upd765::PORT_CCR, rate);
    for (int attempt = 1; attempt <= tries; ++attempt) {
      ReadLabelSector(driveIndex, 0, 0, profile);
      const uint8_t answer = FdcIdAnswer();
      if (answer == FdcIdFound) return rate;
      answered = answered || FdcStatus != FdcTimeOut;
      // No ID at this rate, or a drive that does not answer at all, which does
      // not answer sooner at a second try.
      if (answer == FdcIdNotFound || FdcStatus == FdcTimeOut) break;
    }
  }
  // A label sector whose ID is gone (worn away, never written) is found at no
  // rate; any other sector's ID read cleanly shows the rate the disk was
  // recorded at. A drive that never answered has nothing to show.
  for (uint8_t rate = Rate500; rate <= Rate125 && answered; ++rate) {
    TheMachine().PortOut(upd765::PORT_CCR, rate);
    for (int attempt = 1; attempt <= tries; ++attempt) {
      FdcReadId(driveIndex);
      if (FdcStatus == FdcOk) return rate;
      if (FdcStatus == FdcTimeOut || (IdResultBytes[upd765::RESULT_ST1] & upd765::ST1_MA) != 0)
        break;
    }
  }
  FdcStatus = FdcSectorNotFound;
  return NoDataRate;
}

int RunImaging(RunState& run, ImagingOptions& options, const DiskProfile& profile) {
  Console& console = TheConsole();
  run.sideOneHeadZero = false;
  const uint8_t drive = options.DriveIndex;

  const char* const refusal = UpdatePassRefusal(options);
  if (refusal != nullptr) {
    ProgramReport(profile, refusal);
    return BadSetting;
  }
  // Refused before the drive starts: the name could never be made, and the
  // search for a free one would match every name of the pattern.
  if (HoldsWildcard(options.ImageName)) {
    WriteText("Image name ");
    console.WriteText(options.ImageName);
    WriteLine(": a file name cannot hold * or ?");
    return NoImage;
  }
  // A typed name so long that its map's name would not fit: the image would
  // have no map, and nothing would tell later which of its sectors are good.
  if (!options.TestMode && MapWanted() &&
      LowerText(options.ImageName) != profile.DefaultImageName &&
      MapFileName(options.ImageName, profile).Empty()) {
    ProgramReport(profile, "the image name is too long for its map's name to fit 255 characters");
    return BadSetting;
  }

  WriteText("Drive ");
  console.WriteChar(static_cast<uint8_t>('A' + drive));
  WriteLine(": is initializing...");

  FdcInit(drive);
  if (FdcStatus != FdcOk) {
    WriteLine("FDC init error [" + FdcStatusText(FdcStatus) + "]");
    if (profile.RecalibrateOnInitError) FdcRecalibrate(drive);
    FdcMotorsOff();
    return NoImage;
  }

  console.WriteText(FdcStatusText(FdcStatus));
  WriteText(", ");
  const uint8_t dataRate = ProbeDataRate(drive, profile, options.MaxTries);
  WriteLine(DataRateText(dataRate));

  if (profile.ChecksSideOneHeadId) TestSideOneHeadNumber(run, drive, profile, options.MaxTries);

  FileHandle image = -1;
  if (options.TestMode) {
    console.LineEnd();
    WriteText("TEST [");
    console.WriteInt(options.FirstTrack, 0);
    WriteText("..");
    console.WriteInt(options.LastTrack + 1, 0);
    WriteLine("] TRACKS MODE");
  } else {
    const bool labelRead = ReadLabel(drive, profile, options.MaxTries);
    if (!labelRead) {
      WriteLine(ShortText(profile.LabelReadErrorText) + FdcStatusText(FdcStatus) + "]");
      if (!GoOnWithoutLabel(options, profile, drive, dataRate)) {
        StopDrive(drive);
        return NoImage;
      }
    }
    const ShortText label = labelRead ? ReadDiskLabel(profile) : ShortText();
    ImageNaming naming;
    NameImage(run, options, profile, label, labelRead, naming);
    if (options.MotorOffMethod) WriteLine(profile.MotorOffNotice);
    if (options.DumpSector && !ShowSectorDump(options, profile)) return 0;
    if (options.UpdatePass) {
      image = BeginUpdatePass(run, options, profile, dataRate, labelRead ? &label : nullptr);
      if (image < 0) {
        StopDrive(drive);
        return NoImage;
      }
      const uint16_t toRead = SectorsToRead(run);
      console.LineEnd();
      if (toRead == 0) {
        WriteLine("Every sector of the image is read clean already: nothing to do.");
        TheDos().CloseFile(image);
        StopDrive(drive);
        ShowDone();
        ReportNothingToDo(run);
        return 0;
      }
      WriteText("Reading again the ");
      console.WriteInt(toRead, 0);
      console.WriteText(toRead == 1 ? " sector" : " sectors");
      WriteLine(" the map does not have as read clean...");
      // The map says that a pass is going on before the pass writes into the
      // image: from then on the checksums the map last gave are no longer
      // the image's, and a stop must not leave them claiming to be.
      sector_map::WriteMap(run);
    } else {
      console.LineEnd();
      WriteText("Dumping ");
      console.WriteInt(options.LastTrack + 1, 0);
      WriteLine(" tracks...");
      FileHandle map = -1;
      image = CreateImage(options, naming, profile, map);
      BeginImageSums(run);
      BeginSectorMap(run, options, profile, dataRate, label, options.ImageName, map, labelRead);
    }
  }

  const uint8_t cylinders = static_cast<uint8_t>(options.LastTrack - options.FirstTrack + 1);
  const uint16_t perCylinder = static_cast<uint16_t>(2 * profile.SectorsPerTrack);
  run.progress.Begin(
      options.FirstTrack, cylinders, perCylinder,
      options.UpdatePass ? SectorsToRead(run) : static_cast<uint16_t>(cylinders * perCylinder));
  ReadCylinders(run, options, profile, image);
  run.progress.End();

  // The drive stops first: reading the image back and the last map wait for
  // no sector.
  StopDrive(drive);
  if (!options.TestMode) {
    // The image stays open, and so held against other runs, until its last
    // map is written; its sectors are on the disk before it is read back.
    NoteWriting(run, WritingImage);
    TheDos().CommitFile(image);
    NoteWriting(run, WritingNothing);
    ReviewImage(run, options.ImageName);
    EndSectorMap(run);
    NoteWriting(run, WritingImage);
    TheDos().CloseFile(image);
    NoteWriting(run, WritingNothing);
  }
  ShowDone();
  if (options.TestMode) return 0;
  ReportSectorMap(run);
  // An image that is not on the disk as it was written is never called good.
  return ImageWriteFault() ? WriteFaultStatus : 0;
}
