// Reads a TR-DOS disk into a ".trd" image.
#include "driver/FloppyController.h"
#include "frontend/Options.h"
#include "platform/Startup.h"
#include "profiles/DiskProfile.h"

int main(int argc, char** argv) {
  StartPlatform(argc, argv, SectorBuffer, sizeof SectorBuffer);
  ExitProgram(RunProgram(TrDosProfile));
}
