#include "platform/host/EmulatedSetup.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/Startup.h"
#include "platform/emulated/DiskImage.h"
#include "platform/emulated/FaultScript.h"
#include "platform/host/Terminal.h"
#include "platform/host/TracingMachine.h"

namespace host {

namespace {
std::string programName = "disc";

std::FILE* traceLog = nullptr;
std::string tracePath;
emulated::EmulatedPc* tracedPc = nullptr;
TracingMachine* tracer = nullptr;
std::vector<std::string> namesToBeWritten;

// Said once, when the trace first fails to take a line; the run goes on.
void TraceLost() {
  const int error = errno;
  std::fprintf(stderr, "%s: cannot write the trace %s: %s; the trace is incomplete\n",
               programName.c_str(), tracePath.c_str(), std::strerror(error));
  NoteLostLog();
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
  if (traceLog == nullptr) return traced;
  tracedPc = &pc;
  const char* times = Setting("DISC_TRACE_TIMES");
  if (times != nullptr && std::strcmp(times, "on") == 0) {
    tracer->StampWith([] { return tracedPc->Microseconds(); });
  }
  return traced;
}

void EndTrace() {
  if (traceLog == nullptr) return;
  // The trace of an emulated run ends with how long it took on the emulated
  // machine, how long the drive turned (until its motor went off for the last
  // time), and the revolutions.
  if (tracedPc != nullptr) {
    const uint64_t stopped = tracedPc->MotorsStoppedAt();
    std::fprintf(
        traceLog, "END %llu us, motors off at %llu us, revolutions A %u B %u\n",
        static_cast<unsigned long long>(tracedPc->Microseconds()),
        static_cast<unsigned long long>(stopped == UINT64_MAX ? tracedPc->Microseconds() : stopped),
        tracedPc->Revolutions(0), tracedPc->Revolutions(1));
  }
  const bool failed = std::ferror(traceLog) != 0;
  const bool written = std::fclose(traceLog) == 0;
  traceLog = nullptr;
  if (!written && !failed) TraceLost();
}

void WillWrite(const std::string& path) { namesToBeWritten.push_back(path); }

namespace {

// A path as its directory's real path and its last name, so that two spellings
// of one place compare equal (a directory that is not there is left as written).
std::string Place(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char* real = realpath(directory.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string place = std::string(real) + "/" + name;
  std::free(real);
  return place;
}

// The trace is a file of its own: never one the run reads, never one it writes,
// and never a file that is there already.
void RefuseTraceOverAnotherFile(const char* trace) {
  struct stat traceEntry {};
  const bool exists = stat(trace, &traceEntry) == 0;
  for (const char* setting : {"DISC_DRIVE_A", "DISC_DRIVE_B", "DISC_FAULTS_A", "DISC_FAULTS_B"}) {
    const char* path = Setting(setting);
    struct stat entry {};
    if (path == nullptr || !exists || stat(path, &entry) != 0) continue;
    if (entry.st_dev == traceEntry.st_dev && entry.st_ino == traceEntry.st_ino) {
      Refuse(std::string("DISC_TRACE names ") + trace + ", the file " + setting +
             " names: the trace would destroy it; name a new file for the trace");
    }
  }
  for (const std::string& name : namesToBeWritten) {
    if (Place(name) == Place(trace)) {
      Refuse(std::string("DISC_TRACE names ") + trace +
             ", which the run is to write itself; name another file for the trace");
    }
  }
  struct stat entry {};
  if (lstat(trace, &entry) != 0) return;
  if (S_ISLNK(entry.st_mode)) {
    Refuse(std::string("DISC_TRACE names ") + trace +
           ", a symbolic link: the trace follows no link; name a new file");
  }
  if (!S_ISFIFO(entry.st_mode) && !S_ISCHR(entry.st_mode)) {
    Refuse(std::string("DISC_TRACE names ") + trace +
           ", which exists already: the trace never replaces a file; name a new file");
  }
}

}  // namespace

Machine& TracedMachine(Machine& machine) {
  const char* trace = Setting("DISC_TRACE");
  if (trace == nullptr) return machine;
  RefuseTraceOverAnotherFile(trace);
  // A new file, made here and now (O_EXCL): a file that appeared since the
  // check is not replaced either. A FIFO makes a fine trace while something
  // reads it, and a terminal or /dev/null one too; without a reader the open of
  // a FIFO would wait for ever, so it is made without waiting and refused.
  int fd = -1;
  const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  do {
    fd = open(trace, flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
      fd = open(trace, flags);
      struct stat entry {};
      if (fd >= 0 &&
          (fstat(fd, &entry) != 0 || !(S_ISFIFO(entry.st_mode) || S_ISCHR(entry.st_mode)))) {
        close(fd);
        Refuse(std::string("DISC_TRACE names ") + trace +
               ", which exists already: the trace never replaces a file; name a new file");
      }
    }
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Refuse(std::string("cannot write the trace ") + trace + ": " +
           (errno == ENXIO ? "a FIFO that nothing reads" : std::strerror(errno)));
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* log = fdopen(fd, "w");
  if (log == nullptr) Refuse(std::string("cannot write the trace ") + trace);
  std::setvbuf(log, nullptr, _IOLBF, 0);
  static TracingMachine tracing(machine, log, TraceLost);
  tracer = &tracing;
  traceLog = log;
  tracePath = trace;
  std::atexit(EndTrace);
  return tracing;
}

}  // namespace host
