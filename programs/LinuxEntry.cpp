// The Linux programs: the command line read as GNU programs read theirs, and
// refused, answered (--help, --version) or turned into the machine's plan
// before any drive is touched.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/FloppyController.h"
#include "frontend/Program.h"
#include "frontend/RunState.h"
#include "frontend/linux/LinuxCommandLine.h"
#include "platform/Startup.h"
#include "platform/host/EmulatedSetup.h"
#include "platform/host/HostStartup.h"
#include "programs/ProgramEntry.h"

namespace {

void PrintLine(const ShortText& line) {
  std::fwrite(line.CString(), 1, line.Length(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

void RunDiscProgram(int argc, char** argv, const DiskProfile& profile) {
  host::CheckCommandLine(argc, argv);
  static LinuxCommand command;
  ReadLinuxCommandLine(argc - 1, argv + 1, profile, command);
  switch (command.action) {
    case LinuxAction::Refused:
      host::Refuse(command.refusal.CString());
    case LinuxAction::Usage:
      ShowUsage(profile, PrintLine);
      std::fflush(stdout);
      std::exit(0);
    case LinuxAction::Version:
      std::printf("%s %s\n", host::ProgramName().c_str(), DISC_VERSION);
      std::fflush(stdout);
      std::exit(0);
    case LinuxAction::Run:
      break;
  }
  ProgramRequest& request = command.request;
  host::MachinePlan plan;
  plan.reachesDrive = request.action == ProgramAction::Image;
  plan.drive = request.options.DriveIndex;
  plan.disk = command.disk.Empty() ? nullptr : command.disk.CString();
  plan.typedImage = command.imageTyped ? request.options.ImageName.CString() : nullptr;
  host::StartHostPlatform(argc, argv, plan, SectorBuffer, sizeof SectorBuffer);
  // The one state of the run, made here once for the program's whole life.
  constinit static RunState run{};
  ExitProgram(RunProgram(run, profile, request));
}
