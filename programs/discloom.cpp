// Reads an iS-DOS disk into an ".isd" image.
#include "driver/FloppyController.h"
#include "frontend/Options.h"
#include "platform/Startup.h"
#include "profiles/DiskProfile.h"

int main(int argc, char** argv) {
  StartPlatform(argc, argv, SectorBuffer, sizeof SectorBuffer);
  ExitProgram(RunProgram(IsDosProfile));
}
