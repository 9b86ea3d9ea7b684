// The DOS programs: the command tail read by the rules their help has always
// shown, nothing on it ever refused.
#include "driver/FloppyController.h"
#include "frontend/Program.h"
#include "frontend/RunState.h"
#include "platform/Startup.h"
#include "programs/ProgramEntry.h"

void RunDiscProgram(int argc, char** argv, const DiskProfile& profile) {
  StartPlatform(argc, argv, SectorBuffer, sizeof SectorBuffer);
  ProgramRequest request = ReadDosCommandLine(profile);
  // The one state of the run, made here once for the program's whole life.
  constinit static RunState run{};
  ExitProgram(RunProgram(run, profile, request));
}
