// The map's name: the image's name with its last extension replaced by ".map",
// in the image's own directory; on Linux only "/" separates a directory.
#include <gtest/gtest.h>

#include <string>

#include "frontend/SectorMap.h"
#include "profiles/DiskProfile.h"

namespace {

TEST(MapName, IsTheImagesNameWithItsExtensionReplaced) {
  const struct {
    const char* image;
    const char* map;
  } cases[] = {
      {"ZXGAMES.trd", "ZXGAMES.map"},
      {"mydisk", "mydisk.map"},
      {"ZXGAM001.trd", "ZXGAM001.map"},
      {"game.v1.trd", "game.v1.map"},  // only the last extension is replaced
      {"disks/game.v2.trd", "disks/game.v2.map"},
      {"old.d/mydisk", "old.d/mydisk.map"},  // a dot in the directory is no extension
      {".hidden.trd", ".hidden.map"},
      {"A:\\DISKS\\IMG.TRD", "A:\\DISKS\\IMG.map"},
      {"B:IMG.TRD", "B:IMG.map"},
      {"old.d\\mydisk", "old.map"},  // a backslash is a character of a Linux name
      {"LONGFILENAME.trd", "LONGFILENAME.map"},
      {"disks/.trd", "disks/_trdos.map"},  // no name at all: not a bare ".map"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(MapFileName(c.image, TrDosProfile).CString()), c.map) << c.image;
  }
}

TEST(MapName, IsEmptyWhenItWouldNotFitAShortText) {
  const std::string longest(251, 'n');
  EXPECT_EQ(std::string(MapFileName(longest.c_str(), TrDosProfile).CString()), longest + ".map");
  EXPECT_TRUE(MapFileName((longest + "nn.trd").c_str(), TrDosProfile).Empty());
}

}  // namespace
