// A key pressed on the terminal stops the sector whose turn it is before its
// first try: that sector is never read, and neither the image nor the map may
// pass it off as read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunInMemory.h"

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
  RunInMemory run(0xA5);
  ASSERT_TRUE(run.loaded);
  // The first look is the one before the first sector's turn, the second the
  // one before its first try: the key comes in between.
  KeyAtPoll keyboard(2);
  ImagingOptions options{};
  options.LastTrack = 1;
  options.MaxTries = 5;
  ASSERT_EQ(run.Run(options, keyboard), 0);
  const std::string& shown = run.console.shown;
  fuzzing::MemoryDos& dos = run.dos;

  const std::string imageName = "________.trd";  // a label of 0xA5 bytes
  ASSERT_EQ(dos.files.count(imageName), 1u) << shown;
  const std::vector<uint8_t>& image = dos.files[imageName];
  ASSERT_EQ(image.size(), 2u * 2 * 16 * 256);
  // Its slot holds the filler, not a byte of the disk, nor of the label sector
  // read before the run.
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 256),
            std::vector<uint8_t>(256, 0x42));
  EXPECT_NE(shown.find("Sector: 1  User Break"), std::string::npos) << shown;

  const std::vector<uint8_t>& mapBytes = dos.files["________.map"];
  const std::string map(mapBytes.begin(), mapBytes.end());
  EXPECT_NE(map.find("\n0x00000000  0x00000100  -\n"), std::string::npos) << map;
  EXPECT_NE(map.find("#   0 0  1  block    0: User Break; 0 tries; 0x42 filler"), std::string::npos)
      << map;
  // The rest of the cylinder was cut short, and the next one read whole.
  EXPECT_NE(map.find("\n0x00000100  0x00001F00  ?\n0x00002000  0x00002000  +\n"), std::string::npos)
      << map;
}

}  // namespace
