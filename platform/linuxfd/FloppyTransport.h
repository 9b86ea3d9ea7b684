// What the Linux floppy driver lets a program do with one drive: open its
// device node, hand the controller a raw command (FDRAWCMD) and reset the
// controller (FDRESET). The machine that plays the PC's ports over it talks to
// this interface alone, so that a test can put a scripted kernel in its place.
#pragma once

#include <linux/fd.h>
#include <stdint.h>

namespace linuxfd {

// The device node a setting names, as stat(2) describes it.
struct DeviceNode {
  bool exists = false;
  bool blockDevice = false;
  unsigned major = 0;
  unsigned minor = 0;
};

// The block devices of the kernel's floppy driver (FLOPPY_MAJOR): minor bits
// 1..0 and 7 give the drive, bits 6..2 a fixed format (/dev/fd0u1440 ...).
constexpr unsigned FloppyMajor = 2;
inline unsigned FloppyDriveUnit(unsigned minor) { return minor & 3; }
inline unsigned FloppyFormatType(unsigned minor) { return (minor >> 2) & 0x1F; }

class FloppyTransport {
 public:
  virtual ~FloppyTransport() = default;
  virtual DeviceNode Examine(const char* path) = 0;
  // Opens the drive for raw commands: read-write (the kernel asks for write
  // access to FDRAWCMD), with no disk detection, exclusively. 0 or the errno.
  virtual int Open(const char* path) = 0;
  // FDRAWCMD: 0, or the errno. The reply, the out-flags and the remaining
  // length come back in `command`.
  virtual int RawCommand(floppy_raw_cmd& command) = 0;
  // FDRESET: 0 or the errno. `always` false: only when the kernel has a reset
  // of the controller pending (it leaves one after some failures, and refuses
  // every raw command until it is made).
  virtual int Reset(bool always) = 0;
};

}  // namespace linuxfd
