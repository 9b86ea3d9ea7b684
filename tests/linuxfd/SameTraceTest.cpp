// The same driver run over the kernel's raw commands and directly on the
// emulated PC hands the controller the same commands and gets the same answers:
// a trace of one is a trace of the other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "KernelOverEmulatedPc.h"
#include "driver/FloppyController.h"
#include "emulated/PcFixture.h"
#include "platform/emulated/FaultScript.h"
#include "platform/host/TracingMachine.h"
#include "platform/linuxfd/LinuxFloppyMachine.h"

namespace linuxfd::testing {
namespace {

struct DriverRun {
  std::string trace;
  std::vector<std::vector<uint8_t>> sectors;  // what each read left in the buffer
  std::vector<uint8_t> statuses;
  std::vector<uint16_t> transferred;      // bytes of each read's sector that arrived
  std::vector<std::vector<uint8_t>> ids;  // what each READ ID found
};

// Init, the rate, reads that succeed and one that finds no sector, the motor
// cycled, the end of a run.
DriverRun DriveThrough(Machine& machine, Timer& timer) {
  char* text = nullptr;
  size_t size = 0;
  FILE* log = open_memstream(&text, &size);
  TracingMachine tracing(machine, log);
  Platform platform;
  platform.machine = &tracing;
  platform.timer = &timer;
  BindPlatform(platform);

  DriverRun run;
  auto read = [&run](uint8_t unitHead, uint8_t c, uint8_t h, uint8_t r) {
    FdcReadSector(unitHead, c, h, r, 1, 16);
    run.sectors.emplace_back(SectorBuffer, SectorBuffer + 256);
    run.statuses.push_back(FdcStatus);
    run.transferred.push_back(SectorBytesTransferred);
  };
  FdcInit(0);
  run.statuses.push_back(FdcStatus);
  tracing.PortOut(0x3F7, Rate250);
  read(0, 0, 0, 9);
  FdcSeek(0, 5);
  read(4, 5, 1, 3);
  read(0, 5, 0, 17);
  FdcMotorsOff();
  FdcMotorOn(0);
  FdcSeek(0, 7);
  read(0, 7, 0, 2);  // a data CRC error: the data arrives all the same
  read(0, 7, 0, 3);  // no data address mark: nothing arrives
  read(4, 7, 1, 4);  // a damaged ID
  FdcSeek(0, 79);
  read(4, 79, 1, 16);
  // The IDs that pass after sector 16, the last round the track: the first
  // one after the index, and the one after it.
  for (int i = 0; i < 2; ++i) {
    FdcReadId(4);
    run.ids.emplace_back(IdResultBytes, IdResultBytes + 7);
    run.statuses.push_back(FdcStatus);
  }
  FdcRecalibrate(0);
  FdcMotorsOff();

  BindPlatform(Platform{});
  fclose(log);
  run.trace.assign(text, size);
  free(text);
  return run;
}

emulated::Disk WornDisk() {
  emulated::Disk disk = emulated::testing::TrDosLikeDisk();
  emulated::FaultScript script;
  std::string error;
  EXPECT_TRUE(emulated::ParseFaultScript("bad 7 0 2 crc\nbad 7 0 3 nodam\nbad 7 1 4 idcrc\n",
                                         "faults", script, error))
      << error;
  EXPECT_TRUE(emulated::ApplyDiskFaults(script, disk, error)) << error;
  return disk;
}

TEST(SameTrace, TheDriverSeesTheSameControllerOverTheKernelAsOnThePc) {
  emulated::EmulatedPc direct;
  direct.InsertDisk(0, WornDisk());
  direct.PlaceSectorBuffer(SectorBuffer, sizeof SectorBuffer);
  const DriverRun onThePc = DriveThrough(direct, direct);

  emulated::EmulatedPc underTheKernel;
  underTheKernel.InsertDisk(0, WornDisk());
  KernelOverEmulatedPc kernel(underTheKernel, 0);
  LinuxFloppyMachine machine(FloppyDrive{&kernel, 0}, FloppyDrive{}, underTheKernel);
  machine.PlaceSectorBuffer(SectorBuffer, sizeof SectorBuffer);
  const DriverRun overTheKernel = DriveThrough(machine, underTheKernel);

  EXPECT_EQ(overTheKernel.trace, onThePc.trace);
  EXPECT_EQ(overTheKernel.statuses, onThePc.statuses);
  EXPECT_THAT(onThePc.statuses,
              ::testing::ElementsAre(FdcOk, FdcOk, FdcOk, FdcSectorNotFound, FdcBadSector,
                                     FdcBadSector, FdcBadSector, FdcOk, FdcOk, FdcOk));
  EXPECT_EQ(overTheKernel.ids, onThePc.ids);
  EXPECT_THAT(onThePc.ids, ::testing::ElementsAre(::testing::ElementsAre(4, 0, 0, 79, 1, 1, 1),
                                                  ::testing::ElementsAre(4, 0, 0, 79, 1, 9, 1)));
  EXPECT_TRUE(overTheKernel.sectors == onThePc.sectors) << "the sectors differ";
  EXPECT_EQ(overTheKernel.transferred, onThePc.transferred);
  EXPECT_THAT(onThePc.transferred, ::testing::ElementsAre(256, 256, 0, 256, 0, 0, 256));
  EXPECT_EQ(onThePc.sectors[0][0], emulated::testing::PatternByte(0, 0, 9, 0));
}

}  // namespace
}  // namespace linuxfd::testing
