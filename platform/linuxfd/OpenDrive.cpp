/*
 * Takes a device path through three checks, each asking more of the system than the one before:
 * the node is examined, then opened, then sent one harmless raw command. The first check that
 * fails ends the run of checks and becomes an OpenedDrive with an exit status and a message for
 * the user. A drive that passes them carries its unit number, and the transport is left open for
 * the raw commands that follow.
 */
#include "platform/linuxfd/OpenDrive.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace linuxfd {

namespace {

// The command that brings the raw commands: the installed floppy module script
// beside the installed programs (bin/../share/discmill/floppy-module), else the
// one in the programs' source.
std::string FloppyModuleCommand() {
  char self[4096];
  // readlink writes no terminating zero, so the string below is built from the returned length. A
  // failed call gives -1 and falls through to the script in the source tree.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string prefix(self, static_cast<size_t>(length));
    // Two cuts at the last slash take off the program's name and then its directory:
    // /usr/local/bin/discmill becomes /usr/local/bin, then /usr/local.
    prefix.erase(prefix.rfind('/') == std::string::npos ? 0 : prefix.rfind('/'));
    prefix.erase(prefix.rfind('/') == std::string::npos ? 0 : prefix.rfind('/'));
    const std::string installed = prefix + "/share/discmill/floppy-module";
    // The installed script is named to the user when it is there and can be run; otherwise the
    // message points to the source tree.
    if (access(installed.c_str(), X_OK) == 0) return installed + " load";
  }
  return "scripts/floppy-module load (in the programs' source)";
}

OpenedDrive Unusable(int status, const std::string& message) {
  OpenedDrive drive;
  drive.exitStatus = status;
  drive.message = message;
  return drive;
}

// The exit status is the same 2 as for most other failures, so the flag is what lets a caller tell
// a drive that is not there from one that is wrongly set up.
OpenedDrive Absent(const std::string& message) {
  OpenedDrive drive = Unusable(2, message);
  drive.absent = true;
  return drive;
}

std::string NoController(const std::string& path) {
  return path +
         " is not a drive on a floppy controller, so raw controller commands cannot reach "
         "it (a USB floppy drive is such a device). Reading ZX Spectrum disks needs a drive "
         "cabled to a floppy controller on the mainboard or on an ISA or PCI card: /dev/fd0 "
         "or /dev/fd1";
}

}  // namespace

OpenedDrive OpenFloppyDrive(FloppyTransport& transport, const char* path) {
  const std::string name = path;
  const DeviceNode node = transport.Examine(path);
  if (!node.exists) {
    return Absent(name +
                  ": no such device. The floppy drives are /dev/fd0 (the first) and "
                  "/dev/fd1 (the second), there when the kernel's floppy driver "
                  "has found them");
  }
  if (!node.blockDevice) {
    return Unusable(2, name +
                           " is not a floppy drive: name /dev/fd0 or /dev/fd1, or a disk "
                           "image file (.trd, .isd, .dsk)");
  }
  // The major number has to be checked before the minor is decoded, because the minor's bits mean
  // a format and a unit under the floppy driver's major alone.
  if (node.major != FloppyMajor) return Unusable(2, NoController(name));
  if (FloppyFormatType(node.minor) != 0) {
    // The kernel takes raw commands only on the node of the drive itself.
    return Unusable(2, name + " is a drive with a fixed format; name the drive itself: /dev/fd" +
                           std::to_string(FloppyDriveUnit(node.minor)));
  }

  // The transport hands back an errno value, 0 for success. ENXIO and ENODEV count as absent
  // although the node exists: a node can stand in /dev without a drive behind it.
  const int openError = transport.Open(path);
  switch (openError) {
    case 0:
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      return Unusable(2, "no permission to use " + name +
                             ": raw controller commands need read and write access to it. "
                             "Its owners are usually the group floppy: sudo adduser $USER "
                             "floppy, then log in again");
    case EBUSY:
      return Unusable(2, name +
                             " is in use (a mounted disk, or another program): unmount it or "
                             "end that program first");
    case ENXIO:
    case ENODEV:
      return Absent(name +
                    ": the kernel's floppy driver has no such drive (is it set up in "
                    "the BIOS, or given to the driver with floppy=?)");
    default:
      return Unusable(2, "cannot open " + name + ": " + strerror(openError));
  }

  // A SENSE DRIVE STATUS, with the motor left off, asks nothing of the disk.
  floppy_raw_cmd probe;
  // The kernel reads the whole structure, so zeroing it keeps stray pointers, lengths or a chained
  // request out of the probe.
  memset(&probe, 0, sizeof probe);
  probe.flags = FD_RAW_NO_MOTOR;
  probe.cmd_count = 2;
  probe.cmd[0] = 0x04;
  // The second command byte carries the unit in its low bits, with head 0: for /dev/fd1 the
  // controller is sent 04 01.
  probe.cmd[1] = static_cast<unsigned char>(FloppyDriveUnit(node.minor));
  // The probe's result bytes are not looked at; what counts is whether the kernel accepts the
  // request. EOPNOTSUPP is the one outcome with exit status 1, since a different floppy module
  // cures it.
  switch (transport.RawCommand(probe)) {
    case EOPNOTSUPP:
      return Unusable(
          1, name +
                 ": this kernel's floppy driver was built without raw controller commands "
                 "(CONFIG_BLK_DEV_FD_RAWCMD is off, as in every stock distribution kernel since "
                 "2022), and the programs need them to read a disk sector by sector. " +
                 FloppyModuleCommand() +
                 " builds the floppy driver with them for the running kernel and loads it in "
                 "place of the stock one");
    case ENOTTY:
    case EINVAL:
      return Unusable(2, NoController(name));
    default:
      // The controller may still not answer (EIO); the run shows that as a
      // controller that says nothing, as it would on any PC.
      break;
  }
  OpenedDrive drive;
  drive.usable = true;
  drive.unit = static_cast<uint8_t>(FloppyDriveUnit(node.minor));
  return drive;
}

}  // namespace linuxfd
