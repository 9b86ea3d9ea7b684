// Reads a TR-DOS disk into a ".trd" image.
#include "profiles/DiskProfile.h"
#include "programs/ProgramEntry.h"

int main(int argc, char** argv) { RunDiscProgram(argc, argv, TrDosProfile); }
