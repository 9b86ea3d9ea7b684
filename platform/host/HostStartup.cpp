// Binds the host's services: the terminal, POSIX files, and the floppy machine
// that the settings choose: real drives through the kernel's floppy driver, or
// the emulated PC.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Services.h"
#include "platform/Startup.h"
#include "platform/host/EmulatedSetup.h"
#include "platform/host/HostServices.h"
#include "platform/host/RealDriveSetup.h"

namespace {

// The help is all a run with /h as its first parameter does: it needs no drive,
// and shows even where a drive could not be used.
bool HelpOnly(int argc, char** argv) { return argc > 1 && strncasecmp(argv[1], "/h", 2) == 0; }

const char* const HelpOption = "--help";
const char* const VersionOption = "--version";

void ShowManualPointer() {
  std::printf("The whole manual: man %s\n", host::ProgramName().c_str());
  std::fflush(stdout);
}

// What a DOS-style option that looks like a host path (a second "/") turns into,
// since the programs take every parameter that begins with "/" for an option.
const char* OptionMeaning(const char* parameter) {
  const char key = static_cast<char>(parameter[1] | 0x20);
  switch (key) {
    case 't':
      return "the option /t: test mode, reading cylinders from 80 on and writing no image";
    case 'm':
      return "the option /m: more cylinders";
    case 'r':
      return "the option /r: the tries per sector";
    case 'o':
      return "the option /o: the motor-off method";
    case 'd':
      return "the option /d: the sector dump before the run";
    default:
      return "no option at all, and is skipped";
  }
}

void WarnOfPathsTakenForOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* parameter = argv[i];
    if (parameter[0] != '/' || std::strchr(parameter + 1, '/') == nullptr) continue;
    host::Hint(std::string("\"") + parameter + "\" is taken as " + OptionMeaning(parameter) +
               "; an image name must not begin with \"/\": give a path from the current "
               "directory (disks/game.trd, ../game.trd)");
  }
}

}  // namespace

void StartPlatform(int argc, char** argv, uint8_t* sectorBuffer, uint32_t sectorBufferSize) {
  host::SetProgramName(argc > 0 ? argv[0] : nullptr);
  // The GNU conventions, for --help or --version as the one parameter, are
  // answered before any drive is touched; every other parameter keeps the
  // meaning the programs have always given it.
  const bool gnuOption = argc == 2;
  if (gnuOption && std::strcmp(argv[1], VersionOption) == 0) {
    std::printf("%s %s\n", host::ProgramName().c_str(), DISC_VERSION);
    std::exit(0);
  }
  const bool help = gnuOption && std::strcmp(argv[1], HelpOption) == 0;
  static char helpParameter[] = "/h";
  static char* helpArguments[] = {argv[0], helpParameter, nullptr};

  static HostConsole console;
  static HostKeyboard hostKeyboard;
  static HostDos dos(help ? 2 : argc, help ? helpArguments : argv, console);

  if (help || HelpOnly(argc, argv)) {
    // The help never reaches the controller: a machine with nothing at its ports.
    static emulated::EmulatedPc idle(emulated::EmulatedPcSettings{false, false});
    Platform platform;
    platform.console = &console;
    platform.keyboard = &hostKeyboard;
    platform.timer = &idle;
    platform.dos = &dos;
    platform.machine = &idle;
    BindPlatform(platform);
    if (help) std::atexit(ShowManualPointer);
    return;
  }

  WarnOfPathsTakenForOptions(argc, argv);
  static HostTimer timer;
  if (Machine* real = host::RealDrivesFromSettings(timer, sectorBuffer, sectorBufferSize)) {
    Platform platform;
    platform.console = &console;
    platform.keyboard = &hostKeyboard;
    platform.timer = &timer;
    platform.dos = &dos;
    platform.machine = &host::TracedMachine(*real);
    BindPlatform(platform);
    return;
  }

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
