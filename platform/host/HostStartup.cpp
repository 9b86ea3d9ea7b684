// Binds the host's services: the terminal, POSIX files, and the floppy machine
// that the settings and the command line choose: real drives through the
// kernel's floppy driver, or the emulated PC.
#include "platform/host/HostStartup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Services.h"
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
// The command line's --disk names the disk of the chosen drive as its setting
// would.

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

// Drive B: with nothing behind it would only time out; the way to give it a
// disk is worth a line first.
void WarnOfDriveBNotSetUp(uint8_t drive) {
  if (drive != 1 || host::Setting("DISC_DRIVE_B") != nullptr) return;
  if (host::Setting("DISC_DRIVE_A") == nullptr && access("/dev/fd1", F_OK) == 0) return;
  host::Hint(
      "drive B: is chosen, but nothing is set up for it (no DISC_DRIVE_B, no /dev/fd1): "
      "name a disk image or the drive's device in DISC_DRIVE_B");
}

// On the emulated PC a drive the settings leave out has no disk and no drive
// behind it: every read would wait out its time, some 40 s of probing on the
// real clock, for a run that can only fail.
void RefuseEmulatedDriveNotSetUp(uint8_t drive) {
  const char* const settings[2] = {"DISC_DRIVE_A", "DISC_DRIVE_B"};
  if (host::Setting(settings[drive]) != nullptr || host::Setting(settings[1 - drive]) == nullptr)
    return;
  const std::string letter = drive == 0 ? "A:" : "B:";
  host::Refuse("drive " + letter + " is chosen, but nothing is set up for it (" +
               settings[1 - drive] + " names only the other drive): name its disk image with " +
               "--disk=FILE or in " + settings[drive] + ", or the floppy drive's device");
}

// --disk names the disk in the chosen drive as the drive's setting would; the
// two naming different disks could only be a mistake.
void UseDiskOfCommandLine(const host::MachinePlan& plan) {
  if (plan.disk == nullptr) return;
  const char* const setting = plan.drive == 0 ? "DISC_DRIVE_A" : "DISC_DRIVE_B";
  const char* const set = host::Setting(setting);
  if (set != nullptr && std::strcmp(set, plan.disk) != 0) {
    host::Refuse(std::string("--disk names ") + plan.disk + " for drive " +
                 (plan.drive == 0 ? "A:" : "B:") + ", and " + setting + " names " + set +
                 ": name the disk one way only");
  }
  setenv(setting, plan.disk, 1);
}

// A name typed for the image, and the map beside it, are written under that
// very name (a taken one stops the run); names the program chooses itself give
// way to any file that is there, the trace among them.
void SayWhatTheRunWillWrite(const char* typed) {
  if (typed == nullptr) return;
  const std::string image = typed;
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
void RefuseMissingDirectory(const char* typed) {
  if (typed == nullptr || typed[0] == '\0') return;
  const std::string name = typed;
  struct stat entry {};
  if (name.back() != '/' || (stat(name.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode))) return;
  std::fprintf(stderr,
               "%s: \"%s\" is no directory that is there: make it first, or give the image's "
               "file name without the final \"/\"\n",
               host::ProgramName().c_str(), name.c_str());
  std::exit(3);
}

// How many parameters DOS would see in the command tail: the runs of
// characters above 0x20.
size_t Words(int argc, char** argv) {
  size_t words = 0;
  for (int i = 1; i < argc; ++i) {
    bool inWord = false;
    for (const char* c = argv[i]; *c != '\0'; ++c) {
      const bool part = static_cast<uint8_t>(*c) > 0x20;
      if (part && !inWord) ++words;
      inWord = part;
    }
  }
  return words;
}

}  // namespace

namespace host {

void CheckCommandLine(int argc, char** argv) {
  OpenStandardDescriptors();
  SetProgramName(argc > 0 ? argv[0] : nullptr);
  // A parameter past the 255th would be lost unseen: it may be the option or
  // the name that matters.
  const size_t words = Words(argc, argv);
  if (words > HostDos::MostParameters) {
    Refuse(std::to_string(words) + " parameters: the programs take at most " +
           std::to_string(HostDos::MostParameters));
  }
  // The shell has already split the command line: a parameter that holds a
  // space (a quoted "my disk.trd") would be split again into words, and one
  // past 255 characters cut, and the run would take part of it for the name.
  for (int i = 1; i < argc; ++i) {
    const std::string parameter = argv[i];
    for (const char character : parameter) {
      if (static_cast<uint8_t>(character) <= 0x20) {
        Refuse("\"" + parameter +
               "\": a parameter cannot hold a space or a control character; "
               "give the image a name without them");
      }
    }
    if (parameter.size() > ShortText::Capacity) {
      Refuse("a parameter of " + std::to_string(parameter.size()) +
             " characters: the programs take at most " + std::to_string(ShortText::Capacity));
    }
  }
}

void StartHostPlatform(int argc, char** argv, const MachinePlan& plan, uint8_t* sectorBuffer,
                       uint32_t sectorBufferSize) {
  static HostConsole console;
  static HostKeyboard hostKeyboard;
  static HostDos dos(argc, argv, console);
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

  if (!plan.reachesDrive) {
    // The help and the list never reach the controller: a machine with
    // nothing at its ports.
    static emulated::EmulatedPc idle(emulated::EmulatedPcSettings{false, false});
    bind(hostKeyboard, idle, idle);
    return;
  }

  UseDiskOfCommandLine(plan);
  RefuseMissingDirectory(plan.typedImage);
  SayWhatTheRunWillWrite(plan.typedImage);
  static HostTimer timer;
  if (Machine* real = RealDrivesFromSettings(timer, sectorBuffer, sectorBufferSize)) {
    WarnOfDriveBNotSetUp(plan.drive);
    bind(hostKeyboard, timer, TracedMachine(*real));
    return;
  }

  RefuseEmulatedDriveNotSetUp(plan.drive);
  WarnOfDriveBNotSetUp(plan.drive);
  emulated::EmulatedPc& pc = EmulatedPcFromSettings();
  pc.PlaceSectorBuffer(sectorBuffer, sectorBufferSize);
  static MachineKeyboard keyboard(pc, hostKeyboard);
  bind(keyboard, pc, TracedMachine(pc, pc));
}

}  // namespace host
