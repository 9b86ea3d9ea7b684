// A key pressed on the terminal stops the sector whose turn it is before its
// first try: that sector is never read, and neither the image nor the map may
// pass it off as read.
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

// A key that arrives at the n-th look at the keyboard and waits until it is taken.
class KeyAtPoll final : public Keyboard {
 public:
  explicit KeyAtPoll(int poll) : poll_(poll) {}
  bool KeyWaiting() override { return !taken_ && ++polls_ >= poll_; }
  uint8_t ReadKey() override {
    taken_ = true;
    return ' ';
  }

 private:
  int poll_;
  int polls_ = 0;
  bool taken_ = false;
};

TEST(UserBreak, ASectorStoppedBeforeItsFirstTryIsNeitherReadNorMappedAsRead) {
  std::vector<uint8_t> bytes(655360, 0xA5);
  emulated::Disk disk;
  std::string error;
  ASSERT_TRUE(emulated::LoadTrd(bytes, disk, error)) << error;
  emulated::EmulatedPc pc;
  pc.PlaceSectorBuffer(SectorBuffer, sizeof SectorBuffer);
  pc.InsertDisk(0, std::move(disk));
  fuzzing::TextConsole console;
  // The first look is the one before the first sector's turn, the second the
  // one before its first try: the key comes in between.
  KeyAtPoll keyboard(2);
  fuzzing::MemoryDos dos;
  Platform platform;
  platform.console = &console;
  platform.keyboard = &keyboard;
  platform.timer = &pc;
  platform.dos = &dos;
  platform.machine = &pc;
  BindPlatform(platform);
  SideOneHeadZero = false;

  ImagingOptions options{};
  options.LastTrack = 1;
  options.MaxTries = 5;
  options.ImageName = TrDosProfile.DefaultImageName;
  ASSERT_EQ(RunImaging(options, TrDosProfile), 0);
  BindPlatform(Platform{});

  const std::string imageName = "________.trd";  // a label of 0xA5 bytes
  ASSERT_EQ(dos.files.count(imageName), 1u) << console.shown;
  const std::vector<uint8_t>& image = dos.files[imageName];
  ASSERT_EQ(image.size(), 2u * 2 * 16 * 256);
  // Its slot holds the filler, not a byte of the disk, nor of the label sector
  // read before the run.
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 256),
            std::vector<uint8_t>(256, 0x42));
  EXPECT_NE(console.shown.find("Sector: 1  User Break"), std::string::npos) << console.shown;

  const std::vector<uint8_t>& mapBytes = dos.files["________.map"];
  const std::string map(mapBytes.begin(), mapBytes.end());
  EXPECT_NE(map.find("\n0x00000000  0x00000100  -\n"), std::string::npos) << map;
  EXPECT_NE(map.find("#   0 0  1: User Break; 0 tries; 0x42 filler"), std::string::npos) << map;
  // The rest of the cylinder was cut short, and the next one read whole.
  EXPECT_NE(map.find("\n0x00000100  0x00001F00  ?\n0x00002000  0x00002000  +\n"), std::string::npos)
      << map;
}

}  // namespace
