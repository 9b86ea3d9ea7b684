#include "platform/host/RealDriveSetup.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Startup.h"
#include "platform/host/EmulatedSetup.h"
#include "platform/linuxfd/KernelFloppy.h"
#include "platform/linuxfd/LinuxFloppyMachine.h"
#include "platform/linuxfd/OpenDrive.h"

namespace host {

namespace {

const char* const DriveSettings[2] = {"DISC_DRIVE_A", "DISC_DRIVE_B"};
const char* const FaultSettings[2] = {"DISC_FAULTS_A", "DISC_FAULTS_B"};
const char* const DefaultDevices[2] = {"/dev/fd0", "/dev/fd1"};

// A setting names a device when it is a device node, or a path under /dev
// (one that is not there is a drive that is missing, not a missing image).
bool NamesDevice(const char* setting) {
  if (setting == nullptr || std::strcmp(setting, "empty") == 0) return false;
  if (std::strncmp(setting, "/dev/", 5) == 0) return true;
  struct stat info;
  return stat(setting, &info) == 0 && (S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode));
}

bool Exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}

// The device of each drive, or null; with real drives chosen, at least one.
void ChosenDevices(const char* devices[2]) {
  const char* settings[2] = {Setting(DriveSettings[0]), Setting(DriveSettings[1])};
  devices[0] = devices[1] = nullptr;
  if (settings[0] == nullptr && settings[1] == nullptr) {
    for (int number = 0; number < 2; ++number)
      if (Exists(DefaultDevices[number])) devices[number] = DefaultDevices[number];
    return;
  }
  for (int number = 0; number < 2; ++number)
    if (NamesDevice(settings[number])) devices[number] = settings[number];
}

}  // namespace

bool SettingsChooseRealDrives() {
  const char* devices[2];
  ChosenDevices(devices);
  return devices[0] != nullptr || devices[1] != nullptr;
}

Machine& RealDrivesFromSettings(Timer& timer, uint8_t* sectorBuffer, uint32_t sectorBufferSize) {
  const char* devices[2];
  ChosenDevices(devices);
  for (int number = 0; number < 2; ++number) {
    const char* setting = Setting(DriveSettings[number]);
    if (devices[number] == nullptr && setting != nullptr) {
      const int other = 1 - number;
      Refuse(std::string(DriveSettings[other]) + " names the floppy drive " + devices[other] +
             " and " + DriveSettings[number] + " names " + setting + " for the emulated drive" +
             ": a run reads real drives or the emulated one, not both; name two devices, or two "
             "images");
    }
    if (devices[number] != nullptr && Setting(FaultSettings[number]) != nullptr) {
      Refuse(std::string(FaultSettings[number]) +
             " is for the emulated drive; a real disk brings its own faults");
    }
  }

  static linuxfd::KernelFloppy kernel[2];
  linuxfd::FloppyDrive drives[2];
  for (int number = 0; number < 2; ++number) {
    if (devices[number] == nullptr) continue;
    const linuxfd::OpenedDrive opened = linuxfd::OpenFloppyDrive(kernel[number], devices[number]);
    if (!opened.usable) {
      std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), opened.message.c_str());
      ExitProgram(opened.exitStatus);
    }
    drives[number].transport = &kernel[number];
    drives[number].unit = opened.unit;
  }
  static linuxfd::LinuxFloppyMachine machine(drives[0], drives[1], timer);
  machine.PlaceSectorBuffer(sectorBuffer, sectorBufferSize);
  return machine;
}

}  // namespace host
