// What both programs do from their first moment to their exit, on the machine
// they are built for: read the command line as that machine's users write it,
// bind the machine, and run.
#pragma once

#include "profiles/DiskProfile.h"

[[noreturn]] void RunDiscProgram(int argc, char** argv, const DiskProfile& profile);
