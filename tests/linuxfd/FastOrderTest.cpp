// The fast order over the kernel's raw commands, where each command comes back
// only when it has ended, so that no read tells how long it took: a disk whose
// layout changes half-way is still read in about one revolution a side.
#include <gtest/gtest.h>

#include <string>

#include "KernelOverEmulatedPc.h"
#include "driver/FloppyController.h"
#include "emulated/PcFixture.h"
#include "frontend/CylinderLoop.h"
#include "frontend/ImagingRun.h"
#include "fuzz/FakeServices.h"
#include "platform/emulated/FaultScript.h"
#include "platform/linuxfd/LinuxFloppyMachine.h"
#include "profiles/DiskProfile.h"

namespace linuxfd::testing {
namespace {

// Revolutions of drive A while every cylinder is read (and shown, not written).
uint32_t RevolutionsToRead(bool fast, std::string& screen) {
  emulated::Disk disk = emulated::testing::TrDosLikeDisk();
  emulated::FaultScript script;
  std::string error;
  EXPECT_TRUE(emulated::ParseFaultScript("layout sequential from 40\n", "faults", script, error));
  EXPECT_TRUE(emulated::ApplyDiskFaults(script, disk, error)) << error;
  emulated::EmulatedPc pc;
  pc.InsertDisk(0, disk);
  KernelOverEmulatedPc kernel(pc, 0);
  LinuxFloppyMachine machine(FloppyDrive{&kernel, 0}, FloppyDrive{}, pc);
  machine.PlaceSectorBuffer(SectorBuffer, sizeof SectorBuffer);
  fuzzing::TextConsole console;
  fuzzing::AnsweringKeyboard keyboard;
  fuzzing::MemoryDos dos;
  Platform platform;
  platform.machine = &machine;
  platform.timer = &pc;
  platform.console = &console;
  platform.keyboard = &keyboard;
  platform.dos = &dos;
  BindPlatform(platform);

  FdcInit(0);
  machine.PortOut(0x3F7, Rate250);
  ImagingOptions options{};
  options.LastTrack = 79;
  options.MaxTries = 5;
  options.TestMode = true;
  options.FastOrder = fast;
  const uint32_t before = pc.Revolutions(0);
  RunState run{};
  ReadCylinders(run, options, TrDosProfile, -1);
  const uint32_t revolutions = pc.Revolutions(0) - before;
  BindPlatform(Platform{});
  screen = console.shown;
  return revolutions;
}

TEST(FastOrderOverTheKernel, ADiskWhoseLayoutChangesIsLearntAgainAndReadNoSlower) {
  std::string numericScreen, fastScreen;
  const uint32_t numeric = RevolutionsToRead(false, numericScreen);
  const uint32_t fast = RevolutionsToRead(true, fastScreen);
  EXPECT_EQ(fastScreen.find("Bad"), std::string::npos);
  EXPECT_EQ(numericScreen.find("Bad"), std::string::npos);
  // 160 sides, and the settles of 80 seeks; the second READ ID of each side
  // costs a sector's time.
  EXPECT_LE(fast, 160u * 5 / 4 + 40);
  EXPECT_LT(fast, numeric);
}

}  // namespace
}  // namespace linuxfd::testing
