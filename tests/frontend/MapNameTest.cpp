// The map's name: the image's name with its extension, as DOS sees it,
// replaced by ".map", in the image's own directory.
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
      {"disks/game.v2.trd", "disks/game.map"},  // DOS: the extension starts at the first dot
      {"old.d/mydisk", "old.d/mydisk.map"},     // a dot in the directory is no extension
      {"A:\\DISKS\\IMG.TRD", "A:\\DISKS\\IMG.map"},
      {"B:IMG.TRD", "B:IMG.map"},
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
