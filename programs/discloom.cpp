// Reads an iS-DOS disk into an ".isd" image.
#include "profiles/DiskProfile.h"
#include "programs/ProgramEntry.h"

int main(int argc, char** argv) { RunDiscProgram(argc, argv, IsDosProfile); }
