// The command line, given any parameters (split at every byte of code 0x20 or
// below, as the DOS command tail is): the options stay within what the run can
// do, and the banner or the help is shown. The Linux programs' reading of the
// same parameters either refuses them, with a line that names one, or gives
// a run within the same bounds, its cylinders never an empty range.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "FakeServices.h"
#include "frontend/Program.h"
#include "frontend/linux/LinuxCommandLine.h"
#include "profiles/DiskProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const DiskProfile& profile = (data[0] & 1) != 0 ? IsDosProfile : TrDosProfile;
  fuzzing::MemoryDos dos;
  std::string piece;
  for (size_t i = 1; i <= size && dos.parameters.size() < 255; ++i) {
    if (i < size && data[i] > 0x20 && piece.size() < 255) {
      piece += static_cast<char>(data[i]);
    } else if (!piece.empty()) {
      dos.parameters.push_back(piece);
      piece.clear();
    }
  }
  fuzzing::TextConsole console;
  Platform platform;
  platform.dos = &dos;
  platform.console = &console;
  BindPlatform(platform);

  const ImagingOptions options = ParseCommandLine(profile);
  if (options.DriveIndex > 1) fuzzing::Fault();
  if (options.FirstTrack != 0 && options.FirstTrack != 80) fuzzing::Fault();
  if (options.LastTrack > 86) fuzzing::Fault();
  if (options.MaxTries < 3 || options.MaxTries > 9) fuzzing::Fault();
  if (options.DumpSectorNumber < 1 || options.DumpSectorNumber > 9) fuzzing::Fault();
  if (options.ImageName.Empty()) fuzzing::Fault();
  ShowBanner(profile, HelpRequested());
  if (console.shown.find(fuzzing::Plain(profile.BannerTitle)) != 0) fuzzing::Fault();

  std::vector<const char*> words;
  for (const std::string& word : dos.parameters) words.push_back(word.c_str());
  static LinuxCommand command;
  ReadLinuxCommandLine(static_cast<int>(words.size()), words.data(), profile, command);
  if (command.action == LinuxAction::Refused) {
    if (command.refusal.At(1) != '"') fuzzing::Fault();
    return 0;
  }
  if (!command.refusal.Empty()) fuzzing::Fault();
  if (command.action != LinuxAction::Run || command.request.action != ProgramAction::Image)
    return 0;
  const ImagingOptions& run = command.request.options;
  if (run.DriveIndex > 1 || run.MaxTries < 1 || run.MaxTries > 9) fuzzing::Fault();
  if (run.FirstTrack != (run.TestMode ? 80 : 0)) fuzzing::Fault();
  if (run.LastTrack < run.FirstTrack || run.LastTrack > 86) fuzzing::Fault();
  if (run.DumpSectorNumber < 1 || run.DumpSectorNumber > 9) fuzzing::Fault();
  if (run.TestMode && run.UpdatePass) fuzzing::Fault();
  if (run.ImageName.Empty()) fuzzing::Fault();
  return 0;
}
