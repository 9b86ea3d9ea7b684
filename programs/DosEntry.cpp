// The DOS programs: the command tail read by the rules their help has always
// shown, nothing on it ever refused.
#include "driver/FloppyController.h"
#include "frontend/Options.h"
#include "platform/Startup.h"
#include "programs/ProgramEntry.h"

void RunDiscProgram(int argc, char** argv, const DiskProfile& profile) {
  StartPlatform(argc, argv, SectorBuffer, sizeof SectorBuffer);
  ProgramRequest request = ReadDosCommandLine(profile);
  ExitProgram(RunProgram(profile, request));
}
