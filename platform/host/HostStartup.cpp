// Chooses the floppy machine from the settings and binds the host's services.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/Services.h"
#include "platform/Startup.h"
#include "platform/emulated/DiskImage.h"
#include "platform/emulated/EmulatedPc.h"
#include "platform/emulated/FaultScript.h"
#include "platform/host/HostServices.h"

namespace {

std::string programName = "disc";

[[noreturn]] void Refuse(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", programName.c_str(), message.c_str());
  ExitProgram(2);
}

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The keys of the emulated machine (pressed by a fault script) come first, then
// those typed on the host.
class MachineKeyboard final : public Keyboard {
 public:
  MachineKeyboard(emulated::EmulatedPc& pc, Keyboard& host) : pc_(pc), host_(host) {}
  bool KeyWaiting() override { return pc_.KeyWaiting() || host_.KeyWaiting(); }
  uint8_t ReadKey() override { return pc_.KeyWaiting() ? pc_.TakeKey() : host_.ReadKey(); }

 private:
  emulated::EmulatedPc& pc_;
  Keyboard& host_;
};

// Writes a line for every command the controller is handed and every change of
// the digital output and data-rate registers: what the program told the drive.
class TracingMachine final : public Machine {
 public:
  TracingMachine(Machine& machine, std::FILE* log) : machine_(machine), log_(log) {}

  void PortOut(uint16_t port, uint8_t value) override {
    machine_.PortOut(port, value);
    if (port == 0x3F2) std::fprintf(log_, "DOR %02X\n", value);
    if (port == 0x3F7) std::fprintf(log_, "CCR %u\n", value);
    if (port == 0x3F5) Command(value);
  }
  uint8_t PortIn(uint16_t port) override {
    const uint8_t value = machine_.PortIn(port);
    if (port == 0x3F5) {
      // A result byte read means the controller has finished with any command.
      length_ = 0;
      if (resultLength_ > 0) Result(value);
    }
    return value;
  }
  void DisableInterrupts() override { machine_.DisableInterrupts(); }
  void EnableInterrupts() override { machine_.EnableInterrupts(); }
  uint8_t ReadBiosSeekStatus() override { return machine_.ReadBiosSeekStatus(); }
  void WriteBiosSeekStatus(uint8_t value) override { machine_.WriteBiosSeekStatus(value); }
  void Delay(uint16_t milliseconds) override { machine_.Delay(milliseconds); }
  void SectorBufferAddress(uint16_t& segment, uint16_t& offset) override {
    machine_.SectorBufferAddress(segment, offset);
  }

 private:
  static int CommandLength(uint8_t first) {
    switch (first & 0x1F) {
      case 0x03:
        return 3;  // SPECIFY
      case 0x04:
        return 2;  // SENSE DRIVE STATUS
      case 0x07:
        return 2;  // RECALIBRATE
      case 0x0F:
        return 3;  // SEEK
      case 0x06:
      case 0x0C:
      case 0x05:
      case 0x09:
      case 0x02:
      case 0x11:
      case 0x19:
      case 0x1D:
        return 9;  // the data transfers
      case 0x0A:
        return 2;  // READ ID
      case 0x0D:
        return 6;  // FORMAT TRACK
      default:
        return 1;
    }
  }

  void Command(uint8_t value) {
    bytes_[length_++] = value;
    if (length_ < CommandLength(bytes_[0])) return;
    const uint8_t* b = bytes_;
    switch (b[0] & 0x1F) {
      case 0x03:
        std::fprintf(log_, "SPECIFY %02X %02X\n", b[1], b[2]);
        break;
      case 0x04:
        std::fprintf(log_, "SENSE DRIVE STATUS %u\n", b[1]);
        ExpectResult("ST3", 1);
        break;
      case 0x07:
        std::fprintf(log_, "RECALIBRATE %u\n", b[1]);
        break;
      case 0x0F:
        std::fprintf(log_, "SEEK %u %u\n", b[1], b[2]);
        break;
      case 0x08:
        std::fprintf(log_, "SENSE INTERRUPT STATUS\n");
        break;
      case 0x06:
        std::fprintf(log_, "READ DATA %u %u %u %u %u %u\n", b[1], b[2], b[3], b[4], b[5], b[6]);
        ExpectResult("RESULT", 7);
        break;
      default:
        std::fprintf(log_, "COMMAND");
        for (int i = 0; i < length_; ++i) std::fprintf(log_, " %02X", b[i]);
        std::fprintf(log_, "\n");
    }
    length_ = 0;
  }

  void ExpectResult(const char* name, int length) {
    resultName_ = name;
    resultLength_ = length;
    resultCount_ = 0;
  }

  // A result that times out stays incomplete: the next command's line shows it.
  void Result(uint8_t value) {
    results_[resultCount_++] = value;
    if (resultCount_ < resultLength_) return;
    std::fprintf(log_, "%s", resultName_);
    for (int i = 0; i < resultCount_; ++i) std::fprintf(log_, " %02X", results_[i]);
    std::fprintf(log_, "\n");
    resultLength_ = 0;
  }

  Machine& machine_;
  std::FILE* log_;
  const char* resultName_ = "";
  int resultLength_ = 0;
  int resultCount_ = 0;
  uint8_t results_[7] = {};
  uint8_t bytes_[9] = {};
  int length_ = 0;
};

std::FILE* traceLog = nullptr;
emulated::EmulatedPc* tracedPc = nullptr;

// The trace ends with how long the run took on the emulated drive.
void EndTrace() {
  std::fprintf(traceLog, "END %llu us, revolutions A %u B %u\n",
               static_cast<unsigned long long>(tracedPc->Microseconds()), tracedPc->Revolutions(0),
               tracedPc->Revolutions(1));
  std::fclose(traceLog);
}

bool IsDevice(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && (S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode));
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
  std::string error;
  if (drive.faults != nullptr &&
      !emulated::LoadFaultScriptFile(drive.faults, drive.script, error)) {
    Refuse(error);
  }
}

void InsertDisk(emulated::EmulatedPc& pc, int number, DriveSetting& drive) {
  if (drive.disk == nullptr || std::strcmp(drive.disk, "empty") == 0) return;
  if (IsDevice(drive.disk)) {
    Refuse(std::string(drive.diskSetting) + " names the device " + drive.disk +
           ": real floppy drives cannot be read yet; name a disk image file (.trd, .isd, .dsk)");
  }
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

void StartPlatform(int argc, char** argv, uint8_t* sectorBuffer, uint32_t sectorBufferSize) {
  if (argc > 0 && argv[0] != nullptr) {
    programName = argv[0];
    const size_t slash = programName.rfind('/');
    if (slash != std::string::npos) programName = programName.substr(slash + 1);
  }
  static HostConsole console;
  static HostKeyboard hostKeyboard;
  static HostDos dos(argc, argv, console);

  emulated::EmulatedPcSettings settings;
  const char* clock = Setting("DISC_CLOCK");
  if (clock != nullptr && std::strcmp(clock, "virtual") != 0 && std::strcmp(clock, "real") != 0) {
    Refuse(std::string("DISC_CLOCK is \"") + clock + "\": it takes \"virtual\" or \"real\"");
  }
  settings.realTime = clock != nullptr && std::strcmp(clock, "real") == 0;

  const bool anyDrive = Setting("DISC_DRIVE_A") != nullptr || Setting("DISC_DRIVE_B") != nullptr;
  if (!anyDrive) {
    std::fprintf(stderr,
                 "%s: no floppy controller in this machine. To read a disk image on the emulated "
                 "drive, name it in DISC_DRIVE_A (or DISC_DRIVE_B), e.g. "
                 "DISC_DRIVE_A=disk.trd %s\n",
                 programName.c_str(), programName.c_str());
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
  pc.PlaceSectorBuffer(sectorBuffer, sectorBufferSize);

  static MachineKeyboard keyboard(pc, hostKeyboard);
  Machine* machine = &pc;
  if (const char* trace = Setting("DISC_TRACE")) {
    std::FILE* log = std::fopen(trace, "w");
    if (log == nullptr) Refuse(std::string("cannot write the trace ") + trace);
    std::setvbuf(log, nullptr, _IOLBF, 0);
    static TracingMachine tracing(pc, log);
    machine = &tracing;
    traceLog = log;
    tracedPc = &pc;
    std::atexit(EndTrace);
  }

  Platform platform;
  platform.console = &console;
  platform.keyboard = &keyboard;
  platform.timer = &pc;
  platform.dos = &dos;
  platform.machine = machine;
  BindPlatform(platform);
}
