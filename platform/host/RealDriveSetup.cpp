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

// A setting names a device when it is a device node, or a path under /dev that
// is not there (a drive that is missing, not a missing image); a file, even in
// /dev/shm, is a disk image.
bool NamesDevice(const char* setting) {
  if (setting == nullptr || std::strcmp(setting, "empty") == 0) return false;
  struct stat info;
  if (stat(setting, &info) != 0) return std::strncmp(setting, "/dev/", 5) == 0;
  return S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode);
}

}  // namespace

Machine* RealDrivesFromSettings(Timer& timer, uint8_t* sectorBuffer, uint32_t sectorBufferSize) {
  const char* settings[2] = {Setting(DriveSettings[0]), Setting(DriveSettings[1])};
  // Named by a setting, or the drives the kernel may have found.
  const bool named = settings[0] != nullptr || settings[1] != nullptr;
  const char* devices[2] = {nullptr, nullptr};
  for (int number = 0; number < 2; ++number) {
    if (!named) {
      devices[number] = DefaultDevices[number];
    } else if (NamesDevice(settings[number])) {
      devices[number] = settings[number];
    }
  }
  if (devices[0] == nullptr && devices[1] == nullptr) return nullptr;

  for (int number = 0; number < 2 && named; ++number) {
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
    // A node with no drive behind it is no reason to refuse a run that named
    // no drive: /dev may hold nodes for drives this PC does not have.
    if (!opened.usable && opened.absent && !named) continue;
    if (!opened.usable) {
      std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), opened.message.c_str());
      ExitProgram(opened.exitStatus);
    }
    drives[number].transport = &kernel[number];
    drives[number].unit = opened.unit;
  }
  if (drives[0].transport == nullptr && drives[1].transport == nullptr) return nullptr;
  static linuxfd::LinuxFloppyMachine machine(drives[0], drives[1], timer);
  machine.PlaceSectorBuffer(sectorBuffer, sectorBufferSize);
  return &machine;
}

}  // namespace host
