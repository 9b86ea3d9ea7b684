// Bringing up one real floppy drive for a run: the device node checked, opened,
// and asked whether the kernel takes raw commands at all, so that a drive the
// programs cannot use is told at start-up, before anything is on the screen.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/linuxfd/FloppyTransport.h"

namespace linuxfd {

struct OpenedDrive {
  bool usable = false;
  // Not usable because the drive is not there at all (no node, or one the
  // floppy driver has no drive for), rather than because of how it is set up.
  bool absent = false;
  uint8_t unit = 0;     // the drive on its controller, as the kernel numbers it
  int exitStatus = 0;   // when not usable: 1 the kernel has no raw commands, 2 otherwise
  std::string message;  // when not usable: what the user is to know, one line
};

OpenedDrive OpenFloppyDrive(FloppyTransport& transport, const char* path);

}  // namespace linuxfd
