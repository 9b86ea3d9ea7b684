#include "platform/host/EmulatedSetup.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/Startup.h"
#include "platform/emulated/DiskImage.h"
#include "platform/emulated/FaultScript.h"
#include "platform/host/TracingMachine.h"

namespace host {

namespace {
std::string programName = "disc";

std::FILE* traceLog = nullptr;
emulated::EmulatedPc* tracedPc = nullptr;

// The trace of an emulated run ends with how long it took on the emulated drive.
void EndTrace() {
  if (tracedPc != nullptr) {
    std::fprintf(traceLog, "END %llu us, revolutions A %u B %u\n",
                 static_cast<unsigned long long>(tracedPc->Microseconds()),
                 tracedPc->Revolutions(0), tracedPc->Revolutions(1));
  }
  std::fclose(traceLog);
}

// What the settings put in one drive: a disk (or none) and its faults.
struct DriveSetting {
  const char* diskSetting = nullptr;
  const char* faultSetting = nullptr;
  const char* disk = nullptr;
  const char* faults = nullptr;
  emulated::FaultScript script;
};

void ReadSetting(DriveSetting& drive) {
  drive.disk = Setting(drive.diskSetting);
  drive.faults = Setting(drive.faultSetting);
  // Faults for a drive that is not there would be silently lost: the run would
  // read a disk other than the one the user meant to test.
  if (drive.faults != nullptr && drive.disk == nullptr) {
    Refuse(std::string(drive.faultSetting) + " is set, but " + drive.diskSetting +
           " is not: name the disk (or \"empty\") in " + drive.diskSetting + " too");
  }
  std::string error;
  if (drive.faults != nullptr &&
      !emulated::LoadFaultScriptFile(drive.faults, drive.script, error)) {
    Refuse(error);
  }
}

void InsertDisk(emulated::EmulatedPc& pc, int number, DriveSetting& drive) {
  if (drive.disk == nullptr || std::strcmp(drive.disk, "empty") == 0) return;
  emulated::Disk disk;
  std::string error;
  if (!emulated::LoadDiskImageFile(drive.disk, disk, error)) Refuse(error);
  if (!emulated::ApplyDiskFaults(drive.script, disk, error)) {
    Refuse(std::string(drive.faults) + ": " + error);
  }
  pc.InsertDisk(number, std::move(disk));
  pc.AddKeyPresses(number, drive.script.keys);
}

}  // namespace

void SetProgramName(const char* argv0) {
  if (argv0 == nullptr) return;
  programName = argv0;
  const size_t slash = programName.rfind('/');
  if (slash != std::string::npos) programName = programName.substr(slash + 1);
}

const std::string& ProgramName() { return programName; }

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

namespace {
std::string heldHints;
void RepeatHints() { std::fputs(heldHints.c_str(), stderr); }
}  // namespace

void Hint(const std::string& message) {
  const std::string line = programName + ": " + message + "\n";
  std::fputs(line.c_str(), stderr);
  if (!isatty(STDOUT_FILENO)) return;
  if (heldHints.empty()) std::atexit(RepeatHints);
  heldHints += line;
}

void Refuse(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", programName.c_str(), message.c_str());
  ExitProgram(2);
}

emulated::EmulatedPc& EmulatedPcFromSettings() {
  emulated::EmulatedPcSettings settings;
  const char* clock = Setting("DISC_CLOCK");
  if (clock != nullptr && std::strcmp(clock, "virtual") != 0 && std::strcmp(clock, "real") != 0) {
    Refuse(std::string("DISC_CLOCK is \"") + clock + "\": it takes \"virtual\" or \"real\"");
  }
  settings.realTime = clock != nullptr && std::strcmp(clock, "real") == 0;

  const bool anyDrive = Setting("DISC_DRIVE_A") != nullptr || Setting("DISC_DRIVE_B") != nullptr;
  if (!anyDrive) {
    Hint(
        "no floppy controller in this machine (no /dev/fd0 or /dev/fd1). To read a disk image "
        "on the emulated drive, name it in DISC_DRIVE_A (or DISC_DRIVE_B), e.g. "
        "DISC_DRIVE_A=disk.trd " +
        programName +
        ". For a real drive, load the kernel's floppy module (sudo modprobe floppy), with the "
        "drive enabled in the PC's firmware setup");
    settings.controllerPresent = false;
  }

  DriveSetting drives[2];
  drives[0].diskSetting = "DISC_DRIVE_A";
  drives[0].faultSetting = "DISC_FAULTS_A";
  drives[1].diskSetting = "DISC_DRIVE_B";
  drives[1].faultSetting = "DISC_FAULTS_B";
  for (DriveSetting& drive : drives) {
    ReadSetting(drive);
    if (drive.script.noController) settings.controllerPresent = false;
  }
  static emulated::EmulatedPc pc(settings);
  for (int number = 0; number < 2; ++number) InsertDisk(pc, number, drives[number]);
  return pc;
}

Machine& TracedMachine(Machine& machine, emulated::EmulatedPc& pc) {
  Machine& traced = TracedMachine(machine);
  if (traceLog != nullptr) tracedPc = &pc;
  return traced;
}

Machine& TracedMachine(Machine& machine) {
  const char* trace = Setting("DISC_TRACE");
  if (trace == nullptr) return machine;
  // A FIFO makes a fine trace while something reads it; without a reader the
  // open would wait for ever, so it is made without waiting and refused.
  int fd = -1;
  do {
    fd = open(trace, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Refuse(std::string("cannot write the trace ") + trace + ": " +
           (errno == ENXIO ? "a FIFO that nothing reads" : std::strerror(errno)));
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* log = fdopen(fd, "w");
  if (log == nullptr) Refuse(std::string("cannot write the trace ") + trace);
  std::setvbuf(log, nullptr, _IOLBF, 0);
  static TracingMachine tracing(machine, log);
  traceLog = log;
  std::atexit(EndTrace);
  return tracing;
}

}  // namespace host
