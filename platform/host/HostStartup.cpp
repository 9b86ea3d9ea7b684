// Binds the host's services: the terminal, POSIX files, and the floppy machine
// that the settings choose.
#include <fcntl.h>
#include <unistd.h>

#include "platform/Services.h"
#include "platform/Startup.h"
#include "platform/host/EmulatedSetup.h"
#include "platform/host/HostServices.h"

namespace {

// Started with standard input, output or error closed (by cron, a daemon, a
// wrapper's "exec >&-"), the first file opened would take that descriptor: the
// image would be written through the console and the progress lines into the
// image. Each closed one is opened on /dev/null before anything else is opened.
void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // open gives the lowest free descriptor, which is this one; anything else
    // means the machine cannot be trusted with files at all.
    if (opened != fd) _exit(2);
  }
}

}  // namespace

void StartPlatform(int argc, char** argv, uint8_t* sectorBuffer, uint32_t sectorBufferSize) {
  OpenStandardDescriptors();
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
