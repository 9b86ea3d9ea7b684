// The image and its map are created as a pair. When another program takes the
// image's name between the "Disk name" line and the start of reading (here,
// while the dump waits for its key), the map already made under that name goes
// again and both move on to the next free pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/FloppyController.h"
#include "frontend/ImagingRun.h"
#include "frontend/Options.h"
#include "fuzz/FakeServices.h"
#include "platform/emulated/DiskImage.h"
#include "platform/emulated/EmulatedPc.h"
#include "profiles/DiskProfile.h"

namespace {

// The dump's key; while the program waits for it, another takes a name.
class KeyWhileAnotherCreates final : public Keyboard {
 public:
  KeyWhileAnotherCreates(fuzzing::MemoryDos& dos, std::string name)
      : dos_(dos), name_(std::move(name)) {}
  bool KeyWaiting() override { return false; }
  uint8_t ReadKey() override {
    dos_.entries.insert(name_);
    return ' ';
  }

 private:
  fuzzing::MemoryDos& dos_;
  std::string name_;
};

TEST(NamePair, AnImageNameTakenMeanwhileTakesItsMapAlongToTheNextPair) {
  std::vector<uint8_t> bytes(655360, 'A');
  emulated::Disk disk;
  std::string error;
  ASSERT_TRUE(emulated::LoadTrd(bytes, disk, error)) << error;
  emulated::EmulatedPc pc;
  pc.PlaceSectorBuffer(SectorBuffer, sizeof SectorBuffer);
  pc.InsertDisk(0, std::move(disk));
  fuzzing::TextConsole console;
  fuzzing::MemoryDos dos;
  // The label AAAAAAAA names the image AAAAAAAA.trd.
  KeyWhileAnotherCreates keyboard(dos, "AAAAAAAA.trd");
  Platform platform;
  platform.console = &console;
  platform.keyboard = &keyboard;
  platform.timer = &pc;
  platform.dos = &dos;
  platform.machine = &pc;
  BindPlatform(platform);
  SideOneHeadZero = false;

  ImagingOptions options{};
  options.LastTrack = 0;
  options.MaxTries = 5;
  options.DumpSector = true;
  options.DumpSectorNumber = 1;
  options.ImageName = TrDosProfile.DefaultImageName;
  ASSERT_EQ(RunImaging(options, TrDosProfile), 0);
  BindPlatform(Platform{});

  EXPECT_NE(console.shown.find("Disk name: [AAAAAAAA] (AAAAAAAA.trd)"), std::string::npos);
  EXPECT_NE(console.shown.find("AAAAAAAA.trd was taken meanwhile: the image is AAAAA001.trd"),
            std::string::npos)
      << console.shown;
  std::vector<std::string> made;
  for (const auto& [name, contents] : dos.files) made.push_back(name);
  EXPECT_EQ(made, (std::vector<std::string>{"AAAAA001.map", "AAAAA001.trd"}));
  EXPECT_EQ(dos.files["AAAAA001.trd"].size(), 2u * 16 * 256);
}

}  // namespace
