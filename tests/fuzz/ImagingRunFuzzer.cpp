// A whole run of a program, in-process, from its command line to its closing
// summary, over an emulated disk made from fuzzed Extended DSK bytes: odd
// sector sizes and IDs, recorded ST1 and ST2 values, weak copies, missing and
// unformatted tracks, more or fewer tracks than the run reads. Nine bytes come
// first and choose the command line, the settings and the files' fate:
//   0  bit 0 the iS-DOS program, bit 1 DISC_MAP=off, bit 2 an image name is
//      typed (byte 8 says which), bit 3 that name is taken, bit 4 the label's
//      name is taken, bits 5..6 the parameters filled up to 253, 254 or 255
//   1  bit 0 /d, bit 1 /o, bit 2 /t, bit 3 /m, bit 4 /r, bit 5 drive b:
//   2  the digits of /m (low four bits) and /r (high four bits)
//   3  the digit of /d, and the key that answers the dump prompt
//   4  ESC is waiting once the keyboard has been looked at 16 times this many
//      (never with 0; otherwise no key is ever pressed)
//   5, 6  the write (a block write, a rewind or a replace, from 1) at which the file
//      service gives way (never with 0), low byte first
//   7  how: the write fails, is cut, or the power is cut there
//   8  the name typed: one of a few short ones, or one of 240 to 255 characters
//   0 bit 7: then the passes a user makes with /u over the image the run left:
//      one while another run holds the files, one that gives way at the write
//      bytes 5 and 6 choose, as the first run's could, and one over the image
//      put back as it was before that pass
// The run must end by itself with exit status 0 or 1, or stop with the file
// error; it makes an image (and its map) exactly when it reads one, of whole
// track sides; every sector that the disk holds cleanly, where the run looks
// for it, is in the image as the disk holds it; and whatever happened, the map
// on the disk reads as a ddrescue mapfile and never marks "+" a sector that
// the image does not hold. A run stopped by a failed write counts in its
// summary the sectors its map on the disk has as clean. A pass refused ends
// with exit status 1 and changes no byte of any file: so does every pass while
// another run holds the files, and every pass over an image put back from
// before the last pass.
#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "FakeServices.h"
#include "MapText.h"
#include "base/Services.h"
#include "driver/FloppyController.h"
#include "frontend/ImagingRun.h"
#include "frontend/Program.h"
#include "frontend/RunState.h"
#include "platform/emulated/DiskImage.h"
#include "platform/emulated/EmulatedPc.h"
#include "profiles/DiskProfile.h"

namespace {

// The state of the runs, as a program keeps it.
RunState run{};

using emulated::DiskSector;
using emulated::DiskTrack;

// The one sector of the track with this number, when it is recorded cleanly
// with the ID the run asks for; null when a read of it could go either way.
const DiskSector* CleanSector(const DiskTrack& track, uint8_t cylinder, uint8_t head,
                              uint8_t number, const DiskProfile& profile) {
  const DiskSector* found = nullptr;
  for (const DiskSector& sector : track.sectors) {
    if (sector.r != number) continue;
    if (found != nullptr) return nullptr;
    found = &sector;
  }
  if (found == nullptr || found->c != cylinder || found->h != head ||
      found->n != profile.SizeCode || found->st1 != 0 || found->st2 != 0 ||
      found->copies.size() != 1 || found->copies[0].size() != profile.SectorBytes) {
    return nullptr;
  }
  return found;
}

// With `whole` set the image must hold every cylinder asked for; otherwise (ESC
// ended the run) the cylinders it holds, but the last, which a key cut short.
void CheckImage(const std::vector<uint8_t>& image, emulated::Disk& disk,
                const ImagingOptions& options, const DiskProfile& profile, bool whole) {
  const size_t cylinderBytes = 2u * profile.TrackSideBytes;
  const size_t asked = options.LastTrack + 1u - options.FirstTrack;
  if (image.size() % cylinderBytes != 0 || image.size() > asked * cylinderBytes) fuzzing::Fault();
  if (whole && image.size() != asked * cylinderBytes) fuzzing::Fault();
  const size_t held = image.size() / cylinderBytes;
  const int checked = static_cast<int>(whole ? held : (held > 0 ? held - 1 : 0));
  const DiskTrack* labelTrack = disk.Track(0, 0);
  if (labelTrack == nullptr) fuzzing::Fault();  // the label was read from it
  for (int cylinder = options.FirstTrack; cylinder < options.FirstTrack + checked; ++cylinder) {
    for (int side = 0; side < 2; ++side) {
      const DiskTrack* track = disk.Track(cylinder, side);
      if (track == nullptr || track->fmRecording ||
          track->dataRateKbps != labelTrack->dataRateKbps) {
        continue;
      }
      const uint8_t head = side == 1 && !run.sideOneHeadZero ? 1 : 0;
      // TR-DOS's program looks for a sector of side 1 under the other head
      // number too, when the side does not show it under the first.
      const bool eitherHead = side == 1 && profile.ChecksSideOneHeadId;
      for (int slot = 0; slot < profile.SectorsPerTrack; ++slot) {
        const DiskSector* sector = CleanSector(*track, static_cast<uint8_t>(cylinder), head,
                                               profile.SectorIds[slot], profile);
        if (sector == nullptr && eitherHead) {
          sector = CleanSector(*track, static_cast<uint8_t>(cylinder), head ^ 1,
                               profile.SectorIds[slot], profile);
        }
        if (sector == nullptr) continue;
        const size_t at = ((cylinder - options.FirstTrack) * 2u + side) * profile.TrackSideBytes +
                          static_cast<size_t>(slot) * profile.SectorBytes;
        if (!std::equal(sector->copies[0].begin(), sector->copies[0].end(), image.begin() + at)) {
          fuzzing::Fault();
        }
      }
    }
  }
}

// The sector the disk holds under a number, on a track: null when none is there.
const DiskSector* AnySector(const DiskTrack& track, uint8_t number) {
  for (const DiskSector& sector : track.sectors) {
    if (sector.r == number) return &sector;
  }
  return nullptr;
}

// The map as ddrescue reads one: comments, the status line, then blocks that
// follow each other from 0, each a whole number of sectors. A map cut off in
// its middle, or one that marks "+" a sector the image does not hold as the
// disk holds it, is a fault; so is one that names no image. An empty file (a
// map just made) claims nothing.
void CheckMap(const std::vector<uint8_t>& bytes,
              const std::map<std::string, std::vector<uint8_t>>& files, emulated::Disk& disk,
              const DiskProfile& profile) {
  if (bytes.empty()) return;
  const map_text::Map map = map_text::ParseMap(bytes);
  if (!map.Whole() || !map.InSectors(profile.SectorBytes)) fuzzing::Fault();
  const std::string text(bytes.begin(), bytes.end());
  const std::string title = "# Map of the disk image ";
  const std::string titleEnd = ", in GNU ddrescue's mapfile format";
  const size_t lineEnd = text.find('\n');
  const std::string first = text.substr(0, lineEnd);
  if (first.compare(0, title.size(), title) != 0 || first.size() < title.size() + titleEnd.size() ||
      first.compare(first.size() - titleEnd.size(), titleEnd.size(), titleEnd) != 0) {
    fuzzing::Fault();
  }
  const std::string imageName =
      first.substr(title.size(), first.size() - title.size() - titleEnd.size());
  const auto image = files.find(imageName);
  if (image == files.end()) fuzzing::Fault();  // a map of no image

  // The first cylinder the map covers, from its description of the drive.
  int cylinder0 = -1;
  for (const std::string& line : map.comments) {
    const std::string cylinders = ":, cylinders ";
    const size_t place = line.find(cylinders);
    if (line.compare(0, 8, "# Drive ") == 0 && place != std::string::npos) {
      cylinder0 = std::atoi(line.c_str() + place + cylinders.size());
    }
  }
  for (const map_text::Block& block : map.blocks) {
    if (block.status != '+') continue;
    const uint32_t next = block.position + block.size;
    const std::vector<uint8_t>& held = image->second;
    if (next > held.size()) fuzzing::Fault();  // "+" for bytes the image does not hold
    if (cylinder0 < 0) fuzzing::Fault();
    for (uint32_t sectorAt = block.position; sectorAt < next; sectorAt += profile.SectorBytes) {
      const uint32_t index = sectorAt / profile.SectorBytes;
      const int cylinder = cylinder0 + static_cast<int>(index / (2u * profile.SectorsPerTrack));
      const int side = static_cast<int>(index / profile.SectorsPerTrack % 2);
      const uint8_t number = profile.SectorIds[index % profile.SectorsPerTrack];
      const DiskTrack* track = disk.Track(cylinder, side);
      const DiskSector* sector = track != nullptr ? AnySector(*track, number) : nullptr;
      if (sector == nullptr) fuzzing::Fault();  // read clean from nowhere
      // Where the disk holds it cleanly, the image holds it so.
      for (uint8_t head = 0; head <= 1; ++head) {
        const DiskSector* clean =
            CleanSector(*track, static_cast<uint8_t>(cylinder), head, number, profile);
        if (clean != nullptr && track->dataRateKbps == disk.Track(0, 0)->dataRateKbps &&
            !track->fmRecording &&
            !std::equal(clean->copies[0].begin(), clean->copies[0].end(),
                        held.begin() + sectorAt)) {
          fuzzing::Fault();
        }
      }
    }
  }
}

jmp_buf stopped;
void Stop(int status) { longjmp(stopped, status); }

bool IsMap(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".map") == 0;
}

// Whatever happened, every map on the disk is true to its image.
void CheckMaps(const fuzzing::MemoryDos& dos, emulated::Disk& original,
               const DiskProfile& profile) {
  for (const auto& [name, contents] : dos.files) {
    if (IsMap(name)) CheckMap(contents, dos.files, original, profile);
  }
}

// A run stopped by a failed write counts in its summary ("N of M sectors read
// clean", "N of M now clean") the sectors its map on the disk has as "+".
void CheckStoppedSummary(const fuzzing::MemoryDos& dos, const DiskProfile& profile) {
  if (dos.failure == fuzzing::WriteFailure::PowerCut) return;  // nothing is said then
  const std::string& errors = dos.errors;
  const size_t mapIn = errors.find("; map in ");
  if (mapIn == std::string::npos) return;
  const size_t lineEnd = errors.find('\n', mapIn);
  const auto map = dos.files.find(errors.substr(mapIn + 9, lineEnd - mapIn - 9));
  if (map == dos.files.end()) fuzzing::Fault();  // the summary names a map that is not there
  size_t told = errors.rfind(" sectors read clean", mapIn);
  if (told == std::string::npos) told = errors.rfind(" now clean", mapIn);
  if (told == std::string::npos) fuzzing::Fault();
  // Back over "M", " of ", then "N".
  size_t at = errors.rfind(" of ", told);
  size_t from = at;
  while (from > 0 && std::isdigit(static_cast<unsigned char>(errors[from - 1]))) --from;
  const unsigned long said = std::strtoul(errors.c_str() + from, nullptr, 10);
  const unsigned long clean = map_text::ParseMap(map->second).Sectors('+', profile.SectorBytes);
  if (clean != said) fuzzing::Fault();
}

// The emulated PC with its disk, the screen, the keys and the files as the machine.
void BindMachine(emulated::EmulatedPc& pc, fuzzing::TextConsole& console, Keyboard& keyboard,
                 fuzzing::MemoryDos& dos) {
  Platform platform;
  platform.console = &console;
  platform.keyboard = &keyboard;
  platform.timer = &pc;
  platform.dos = &dos;
  platform.machine = &pc;
  BindPlatform(platform);
}

// One more run of the program, over the disk as loaded, on the files the case
// has made: the exit status, or -1 with `stop` the status of a stop.
int RunAgain(fuzzing::MemoryDos& dos, const emulated::Disk& original, const DiskProfile& profile,
             const std::vector<std::string>& parameters, long failAt, int& stop) {
  dos.parameters = parameters;
  dos.failAt = failAt;
  dos.writes = 0;
  dos.stopStatus = -1;
  dos.errors.clear();
  emulated::EmulatedPc pc;
  pc.PlaceSectorBuffer(SectorBuffer, sizeof SectorBuffer);
  pc.InsertDisk(0, emulated::Disk(original));
  fuzzing::TextConsole console;
  fuzzing::AnsweringKeyboard keyboard;
  BindMachine(pc, console, keyboard, dos);
  static ProgramRequest request;
  request = ReadDosCommandLine(profile);
  volatile int status = -1;
  stop = setjmp(stopped);
  if (stop == 0) status = RunProgram(run, profile, request);
  SetStopHandler(nullptr);
  return status;
}

// The passes with /u over the image the first run left.
void Passes(fuzzing::MemoryDos& dos, emulated::Disk& original, const DiskProfile& profile,
            long failAt) {
  std::string image;
  for (const auto& [name, contents] : dos.files) {
    if (!IsMap(name) && name.find(".mp~") == std::string::npos) image = name;
  }
  if (image.empty() || dos.settings.count("DISC_MAP") != 0) return;
  const std::vector<std::string> parameters = {"a:", image, "/u"};
  int stop = 0;

  // Another run holds the files: refused at once, nothing written.
  const auto before = dos.files;
  dos.heldElsewhere = {image};
  int status = RunAgain(dos, original, profile, parameters, 0, stop);
  dos.heldElsewhere.clear();
  if (stop != 0 || status != 1 || dos.files != before || dos.writes != 0) fuzzing::Fault();

  // A pass, which may give way at a write.
  status = RunAgain(dos, original, profile, parameters, failAt, stop);
  CheckMaps(dos, original, profile);
  if (stop != 0) {
    if (dos.failure != fuzzing::WriteFailure::PowerCut && stop != dos.stopStatus) fuzzing::Fault();
    CheckStoppedSummary(dos, profile);
    return;
  }
  if (status != 0 && status != 1) fuzzing::Fault();
  if (status == 1 && dos.files != before) fuzzing::Fault();  // a refusal changed a file
  if (status != 0 || dos.files.at(image) == before.at(image)) return;

  // The image put back as it was before the pass: the map's checksums are no
  // longer the image's, and the next pass is refused.
  dos.files[image] = before.at(image);
  const auto putBack = dos.files;
  status = RunAgain(dos, original, profile, parameters, 0, stop);
  if (stop != 0 || status != 1 || dos.files != putBack) fuzzing::Fault();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t HeaderBytes = 9;
  if (size < HeaderBytes) return 0;
  const std::vector<uint8_t> bytes(data + HeaderBytes, data + size);
  emulated::Disk disk;
  std::string error;
  if (!emulated::LoadExtendedDsk(bytes, disk, error)) return 0;
  emulated::Disk original = disk;  // as loaded, before any read has changed it

  const DiskProfile& profile = (data[0] & 1) != 0 ? IsDosProfile : TrDosProfile;
  fuzzing::MemoryDos dos;
  if ((data[0] & 2) != 0) dos.settings["DISC_MAP"] = "off";
  // The command line, as a user would type it.
  const uint8_t options = data[1];
  dos.parameters.push_back((options & 0x20) != 0 ? "b:" : "a:");
  static const char* const typedNames[] = {"x.trd", "disk", "my.img", "a.b.c", "..trd", "_"};
  if ((data[0] & 4) != 0) {
    const uint8_t which = data[8];
    std::string name = which < 0xF0 ? typedNames[which % 6] : std::string(240 + which % 16, 'n');
    dos.parameters.push_back(name);
    if ((data[0] & 8) != 0) {
      dos.entries.insert(name);
      dos.entries.insert(name.substr(0, name.find('.')) + ".map");
    }
  }
  if ((options & 1) != 0) dos.parameters.push_back(std::string("/d") + char('0' + data[3] % 10));
  if ((options & 2) != 0) dos.parameters.push_back("/o");
  if ((options & 4) != 0) dos.parameters.push_back(std::string("/t") + char('0' + data[2] % 10));
  if ((options & 8) != 0) dos.parameters.push_back(std::string("/m") + char('0' + data[2] % 10));
  if ((options & 16) != 0)
    dos.parameters.push_back(std::string("/r") + char('0' + (data[2] >> 4) % 10));
  if ((options & 64) != 0) dos.parameters.push_back("/f");
  const int fill = (data[0] >> 5) & 3;
  if (fill > 0) {
    while (dos.parameters.size() < 252u + static_cast<size_t>(fill)) dos.parameters.push_back("p");
  }
  if ((data[0] & 16) != 0) {
    dos.entries.insert("SEED.trd");
    dos.entries.insert("SEED.isd");
  }
  dos.failAt = data[5] | data[6] << 8;
  dos.failure = static_cast<fuzzing::WriteFailure>(data[7] % 3);
  dos.stop = Stop;

  emulated::EmulatedPc pc;
  pc.PlaceSectorBuffer(SectorBuffer, sizeof SectorBuffer);
  pc.InsertDisk(0, std::move(disk));
  fuzzing::TextConsole console;
  fuzzing::AnsweringKeyboard keyboard;
  keyboard.answer = data[3];
  if (data[4] != 0) keyboard.escapeAt = 16L * data[4];
  BindMachine(pc, console, keyboard, dos);

  static ProgramRequest request;
  request = ReadDosCommandLine(profile);
  const ImagingOptions chosen = request.options;
  volatile int status = -1;
  const int stop = setjmp(stopped);
  if (stop == 0) status = RunProgram(run, profile, request);
  SetStopHandler(nullptr);

  const bool passes = (data[0] & 0x80) != 0;
  CheckMaps(dos, original, profile);
  if (stop != 0) {
    // Stopped by the file service: with its error, unless the power went.
    if (dos.failure != fuzzing::WriteFailure::PowerCut && stop != dos.stopStatus) fuzzing::Fault();
    CheckStoppedSummary(dos, profile);
    if (passes) Passes(dos, original, profile, 0);
    return 0;
  }
  if (status != 0 && status != 1) fuzzing::Fault();
  if (dos.failAt > 0 && dos.writes >= dos.failAt) fuzzing::Fault();  // a failure went unseen
  const bool help = !dos.parameters.empty() && dos.parameters[0] == "/h";
  if (help) return 0;

  // The image, and beside it the map of its sectors (no typed name ends in ".map").
  const std::vector<uint8_t>* image = nullptr;
  int maps = 0;
  for (const auto& [name, contents] : dos.files) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".map") == 0) {
      ++maps;
      continue;
    }
    if (image != nullptr) fuzzing::Fault();  // two images of one disk
    image = &contents;
  }
  if (maps > 1) fuzzing::Fault();
  const bool cancelled = chosen.DumpSector && keyboard.answer == 27;
  if (image != nullptr) {
    if (status == 1 || chosen.TestMode || cancelled) fuzzing::Fault();
    CheckImage(*image, original, chosen, profile, keyboard.escapeAt < 0);
  } else if (status == 0 && !chosen.TestMode && !cancelled) {
    fuzzing::Fault();  // a run that ended well without its image
  }
  if (passes) Passes(dos, original, profile, dos.failAt > 0 ? dos.failAt - dos.writes : 0);
  return 0;
}
