#include "platform/linuxfd/KernelFloppy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace linuxfd {

KernelFloppy::~KernelFloppy() {
  if (fd_ >= 0) close(fd_);
}

DeviceNode KernelFloppy::Examine(const char* path) {
  DeviceNode node;
  struct stat info;
  if (stat(path, &info) != 0) return node;
  node.exists = true;
  node.blockDevice = S_ISBLK(info.st_mode);
  node.major = major(info.st_rdev);
  node.minor = minor(info.st_rdev);
  return node;
}

int KernelFloppy::Open(const char* path) {
  // O_NDELAY: no media detection, so that an empty drive or a disk of a format
  // the kernel does not know opens all the same. O_EXCL: not while the disk is
  // mounted or another program holds the drive.
  const int fd = open(path, O_RDWR | O_NDELAY | O_EXCL | O_CLOEXEC);
  if (fd < 0) return errno;
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return 0;
}

int KernelFloppy::RawCommand(floppy_raw_cmd& command) {
  if (fd_ < 0) return EBADF;
  return ioctl(fd_, FDRAWCMD, &command) == 0 ? 0 : errno;
}

int KernelFloppy::Reset(bool always) {
  if (fd_ < 0) return EBADF;
  const long mode = always ? FD_RESET_ALWAYS : FD_RESET_IF_NEEDED;
  return ioctl(fd_, FDRESET, mode) == 0 ? 0 : errno;
}

}  // namespace linuxfd
