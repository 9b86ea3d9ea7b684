// Binds the host's services: the terminal, POSIX files, and the floppy machine
// that the settings choose: real drives through the kernel's floppy driver, or
// the emulated PC.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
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

// On a Linux host the machine is chosen by the settings:
//   DISC_DRIVE_A, DISC_DRIVE_B   a floppy drive's device node (/dev/fd0): the
//                                real drive, through the kernel's floppy
//                                driver; or a disk image file: an emulated
//                                controller with that disk in that drive.
//                                Neither set: /dev/fd0 and /dev/fd1 when they
//                                exist, else an emulated PC with no controller
//   DISC_FAULTS_A, DISC_FAULTS_B fault scripts for the emulated drives
//   DISC_CLOCK                   "virtual" (the default) or "real"
//   DISC_TRACE                   a new file for the trace of every command
//   DISC_TRACE_TIMES             "on": the trace's lines begin with the time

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

bool IsDrive(const char* parameter) {
  return strcasecmp(parameter, "a:") == 0 || strcasecmp(parameter, "b:") == 0;
}

// The command line keeps its DOS meaning: the drive first, the image name
// second, options anywhere. What a user probably meant otherwise is said
// before the drive is touched, one line for each parameter.
void WarnOfMisplacedParameters(int argc, char** argv) {
  const std::string program = host::ProgramName();
  for (int i = 1; i < argc; ++i) {
    const std::string parameter = argv[i];
    if (parameter.empty()) continue;
    const std::string quoted = "\"" + parameter + "\"";
    if (parameter[0] == '/') {
      if (parameter.find('/', 1) == std::string::npos) continue;
      host::Hint(quoted + " is taken as " + OptionMeaning(argv[i]) +
                 "; an image name must not begin with \"/\": give a path from the current "
                 "directory (disks/game.trd, ../game.trd)");
    } else if (parameter[0] == '-') {
      host::Hint(quoted + (i == 2 ? " is taken as the image name" : " is skipped") +
                 ": options begin with \"/\" (" + program +
                 " /h for the help); --help and --version work only as the one parameter");
    } else if (i == 1 && !IsDrive(argv[i])) {
      host::Hint(quoted +
                 " is skipped: the first parameter is the drive, and the image is "
                 "named after the disk label; for this name: " +
                 program + " a: " + parameter);
    } else if (i == 2 && IsDrive(argv[i])) {
      host::Hint(quoted + " is taken as the image name: the drive comes first (" + program + " " +
                 parameter + " ...)");
    } else if (i >= 3) {
      host::Hint(quoted + " is skipped: only the second parameter names the image");
    }
  }
}

// Drive B: with nothing behind it would only time out; the way to give it a
// disk is worth a line first.
void WarnOfDriveBNotSetUp(int argc, char** argv) {
  if (argc < 2 || strcasecmp(argv[1], "b:") != 0) return;
  if (host::Setting("DISC_DRIVE_B") != nullptr) return;
  if (host::Setting("DISC_DRIVE_A") == nullptr && access("/dev/fd1", F_OK) == 0) return;
  host::Hint(
      "drive B: is chosen, but nothing is set up for it (no DISC_DRIVE_B, no /dev/fd1): "
      "name a disk image or the drive's device in DISC_DRIVE_B");
}

// A name typed for the image, and the map beside it, are written under that
// very name (a taken one stops the run); names the program chooses itself give
// way to any file that is there, the trace among them.
void SayWhatTheRunWillWrite(HostDos& dos) {
  const ShortText typed = dos.ParamStr(2);
  if (dos.ParamCount() < 2 || typed.At(1) == '/') return;
  const std::string image(typed.CString(), typed.Length());
  host::WillWrite(image);
  // The map takes the image's name up to its last extension.
  const size_t slash = image.find_last_of("/\\:");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = image.rfind('.');
  host::WillWrite(
      image.substr(0, dot != std::string::npos && dot > nameStart ? dot : std::string::npos) +
      ".map");
}

// A name that ends in "/" asks for a directory: without one there, the image
// would have no place to go.
void RefuseMissingDirectory(int argc, char** argv) {
  if (argc < 3 || argv[2][0] == '/' || argv[2][0] == '\0') return;
  const std::string name = argv[2];
  struct stat entry {};
  if (name.back() != '/' || (stat(name.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode))) return;
  std::fprintf(stderr,
               "%s: \"%s\" is no directory that is there: make it first, or give the image's "
               "file name without the final \"/\"\n",
               host::ProgramName().c_str(), name.c_str());
  std::exit(3);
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
  // The shell has already split the command line: a parameter that holds a
  // space (a quoted "my disk.trd") would be split again into words, and one
  // past 255 characters cut, and the run would take part of it for the name.
  for (int i = 1; !help && i < argc; ++i) {
    const std::string parameter = argv[i];
    for (const char character : parameter) {
      if (static_cast<uint8_t>(character) <= 0x20) {
        host::Refuse("\"" + parameter +
                     "\": a parameter cannot hold a space or a control character; "
                     "give the image a name without them");
      }
    }
    if (parameter.size() > ShortText::Capacity) {
      host::Refuse("a parameter of " + std::to_string(parameter.size()) +
                   " characters: the programs take at most " + std::to_string(ShortText::Capacity));
    }
  }

  // Neither does the list of an image's files.
  const bool list = (argc == 2 || argc == 3) && std::strcmp(argv[1], "--list") == 0;
  if (help || list || HelpOnly(argc, argv)) {
    // The help never reaches the controller: a machine with nothing at its ports.
    static emulated::EmulatedPc idle(emulated::EmulatedPcSettings{false, false});
    bind(hostKeyboard, idle, idle);
    if (help) std::atexit(ShowManualPointer);
    return;
  }

  WarnOfMisplacedParameters(argc, argv);
  RefuseMissingDirectory(argc, argv);
  WarnOfDriveBNotSetUp(argc, argv);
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
