// Binds the host's services: the terminal, POSIX files, and the floppy machine
// that the settings choose: real drives through the kernel's floppy driver, or
// the emulated PC.
#include <fcntl.h>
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

// The help is all a run with /h as its first parameter does: it needs no drive,
// and shows even where a drive could not be used.
bool HelpOnly(int argc, char** argv) { return argc > 1 && strcasecmp(argv[1], "/h") == 0; }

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

// A name typed for the image, and the map beside it, are written under that
// very name (a taken one stops the run); names the program chooses itself give
// way to any file that is there, the trace among them.
void SayWhatTheRunWillWrite(HostDos& dos) {
  const ShortText typed = dos.ParamStr(2);
  if (dos.ParamCount() < 2 || typed.At(1) == '/') return;
  const std::string image(typed.CString(), typed.Length());
  host::WillWrite(image);
  const size_t slash = image.find_last_of("/\\:");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = image.find('.', nameStart);
  host::WillWrite(image.substr(0, dot) + ".map");
}

}  // namespace

void StartPlatform(int argc, char** argv, uint8_t* sectorBuffer, uint32_t sectorBufferSize) {
  OpenStandardDescriptors();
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
  // The terminal and the files are the host's whatever the machine is.
  const auto bind = [](Keyboard& keyboard, Timer& timer, Machine& machine) {
    Platform platform;
    platform.console = &console;
    platform.keyboard = &keyboard;
    platform.timer = &timer;
    platform.dos = &dos;
    platform.machine = &machine;
    BindPlatform(platform);
  };

  // A parameter past the 255th would be lost unseen: it may be the option or
  // the name that matters.
  if (dos.Words() > HostDos::MostParameters) {
    host::Refuse(std::to_string(dos.Words()) + " parameters: the programs take at most " +
                 std::to_string(HostDos::MostParameters));
  }

  if (help || HelpOnly(argc, argv)) {
    // The help never reaches the controller: a machine with nothing at its ports.
    static emulated::EmulatedPc idle(emulated::EmulatedPcSettings{false, false});
    bind(hostKeyboard, idle, idle);
    if (help) std::atexit(ShowManualPointer);
    return;
  }

  WarnOfPathsTakenForOptions(argc, argv);
  SayWhatTheRunWillWrite(dos);
  static HostTimer timer;
  if (Machine* real = host::RealDrivesFromSettings(timer, sectorBuffer, sectorBufferSize)) {
    bind(hostKeyboard, timer, host::TracedMachine(*real));
    return;
  }

  emulated::EmulatedPc& pc = host::EmulatedPcFromSettings();
  pc.PlaceSectorBuffer(sectorBuffer, sectorBufferSize);
  static host::MachineKeyboard keyboard(pc, hostKeyboard);
  bind(keyboard, pc, host::TracedMachine(pc, pc));
}
