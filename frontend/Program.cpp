#include "frontend/Program.h"

#include "base/Services.h"
#include "frontend/FileList.h"
#include "frontend/ImagingRun.h"

ProgramRequest ReadDosCommandLine(const DiskProfile& profile) {
  ProgramRequest request{ProgramAction::Image, ParseCommandLine(profile)};
  if (ListRequested()) {
    request.action = ProgramAction::List;
    request.options.ImageName = TheDos().ParamStr(2);
  } else if (HelpRequested()) {
    request.action = ProgramAction::Help;
  }
  return request;
}

int RunProgram(RunState& run, const DiskProfile& profile, ProgramRequest& request) {
  if (request.action == ProgramAction::List) {
    return ListImageFiles(run, profile, request.options.ImageName);
  }
  TheConsole().ClearScreen();
  const bool help = request.action == ProgramAction::Help;
  ShowBanner(profile, help);
  if (help) return 0;
  return RunImaging(run, request.options, profile);
}
