// Binds the host's services: the terminal, POSIX files, and the floppy machine
// that the settings choose.
#include "platform/Services.h"
#include "platform/Startup.h"
#include "platform/host/EmulatedSetup.h"
#include "platform/host/HostServices.h"

void StartPlatform(int argc, char** argv, uint8_t* sectorBuffer, uint32_t sectorBufferSize) {
  host::SetProgramName(argc > 0 ? argv[0] : nullptr);
  static HostConsole console;
  static HostKeyboard hostKeyboard;
  static HostDos dos(argc, argv, console);

  emulated::EmulatedPc& pc = host::EmulatedPcFromSettings();
  pc.PlaceSectorBuffer(sectorBuffer, sectorBufferSize);
  static host::MachineKeyboard keyboard(pc, hostKeyboard);

  Platform platform;
  platform.console = &console;
  platform.keyboard = &keyboard;
  platform.timer = &pc;
  platform.dos = &dos;
  platform.machine = &host::TracedMachine(pc, pc);
  BindPlatform(platform);
}
