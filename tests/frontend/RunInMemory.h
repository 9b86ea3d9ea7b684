// A TR-DOS run inside the test's own process: a disk of one byte value all
// through in drive 0 of the emulated PC, the screen kept as text and the files
// in memory.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "driver/FloppyController.h"
#include "frontend/ImagingRun.h"
#include "frontend/Options.h"
#include "frontend/RunState.h"
#include "fuzz/FakeServices.h"
#include "platform/emulated/DiskImage.h"
#include "platform/emulated/EmulatedPc.h"
#include "profiles/DiskProfile.h"

class RunInMemory {
 public:
  explicit RunInMemory(uint8_t diskByte) {
    std::vector<uint8_t> bytes(655360, diskByte);
    emulated::Disk disk;
    std::string error;
    loaded = emulated::LoadTrd(bytes, disk, error);
    pc.PlaceSectorBuffer(SectorBuffer, sizeof SectorBuffer);
    pc.InsertDisk(0, std::move(disk));
  }

  // Images the disk with the label's name and the options given, the keys
  // coming from the keyboard given; the run's exit status.
  int Run(ImagingOptions options, Keyboard& keyboard) {
    Platform platform;
    platform.console = &console;
    platform.keyboard = &keyboard;
    platform.timer = &pc;
    platform.dos = &dos;
    platform.machine = &pc;
    BindPlatform(platform);
    options.ImageName = TrDosProfile.DefaultImageName;
    const int status = RunImaging(state, options, TrDosProfile);
    BindPlatform(Platform{});
    return status;
  }

  bool loaded = false;
  RunState state{};
  emulated::EmulatedPc pc;
  fuzzing::TextConsole console;
  fuzzing::MemoryDos dos;
};
