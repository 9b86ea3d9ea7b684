// Binds the host's services: the terminal, POSIX files, and the floppy machine
// that the settings choose: real drives through the kernel's floppy driver, or
// the emulated PC.
#include <strings.h>

#include "platform/Services.h"
#include "platform/Startup.h"
#include "platform/host/EmulatedSetup.h"
#include "platform/host/HostServices.h"
#include "platform/host/RealDriveSetup.h"

namespace {

// The help is all a run with /h as its first parameter does: it needs no drive,
// and shows even where a drive could not be used.
bool HelpOnly(int argc, char** argv) { return argc > 1 && strncasecmp(argv[1], "/h", 2) == 0; }

}  // namespace

void StartPlatform(int argc, char** argv, uint8_t* sectorBuffer, uint32_t sectorBufferSize) {
  host::SetProgramName(argc > 0 ? argv[0] : nullptr);
  static HostConsole console;
  static HostKeyboard hostKeyboard;
  static HostDos dos(argc, argv, console);

  Platform platform;
  platform.console = &console;
  platform.dos = &dos;

  if (!HelpOnly(argc, argv) && host::SettingsChooseRealDrives()) {
    static HostTimer timer;
    platform.keyboard = &hostKeyboard;
    platform.timer = &timer;
    platform.machine =
        &host::TracedMachine(host::RealDrivesFromSettings(timer, sectorBuffer, sectorBufferSize));
    BindPlatform(platform);
    return;
  }

  emulated::EmulatedPc& pc = host::EmulatedPcFromSettings();
  pc.PlaceSectorBuffer(sectorBuffer, sectorBufferSize);
  static host::MachineKeyboard keyboard(pc, hostKeyboard);
  platform.keyboard = &keyboard;
  platform.timer = &pc;
  platform.machine = &host::TracedMachine(pc, pc);
  BindPlatform(platform);
}
