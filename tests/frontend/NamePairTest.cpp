// The image and its map are created as a pair. When another program takes the
// image's name between the "Disk name" line and the start of reading (here,
// while the dump waits for its key), the map already made under that name goes
// again and both move on to the next free pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunInMemory.h"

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
  RunInMemory run('A');
  ASSERT_TRUE(run.loaded);
  // The label AAAAAAAA names the image AAAAAAAA.trd.
  KeyWhileAnotherCreates keyboard(run.dos, "AAAAAAAA.trd");
  ImagingOptions options{};
  options.LastTrack = 0;
  options.MaxTries = 5;
  options.DumpSector = true;
  options.DumpSectorNumber = 1;
  ASSERT_EQ(run.Run(options, keyboard), 0);
  const std::string& shown = run.console.shown;
  fuzzing::MemoryDos& dos = run.dos;

  EXPECT_NE(shown.find("Disk name: [AAAAAAAA] (AAAAAAAA.trd)"), std::string::npos);
  EXPECT_NE(shown.find("AAAAAAAA.trd was taken meanwhile: the image is AAAAA001.trd"),
            std::string::npos)
      << shown;
  std::vector<std::string> made;
  for (const auto& [name, contents] : dos.files) made.push_back(name);
  EXPECT_EQ(made, (std::vector<std::string>{"AAAAA001.map", "AAAAA001.trd"}));
  EXPECT_EQ(dos.files["AAAAA001.trd"].size(), 2u * 16 * 256);
}

}  // namespace
