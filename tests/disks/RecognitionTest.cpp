// Telling the image formats apart by content, size and name, and refusing
// whatever is none of them with a message that says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>

#include "disks/ImageBytes.h"
#include "platform/emulated/DiskImage.h"

namespace disks_test {
namespace {

using namespace emulated;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// 655360 bytes: 80 cylinders of TR-DOS or 64 of iS-DOS.
std::vector<uint8_t> AmbiguousSize(bool trDosSystemSector) {
  // Offset 0x8E7 is byte 0xE7 of slot 9 on cylinder 0 side 0, since 8 * 256 + 0xE7 = 0x8E7. It is
  // set in both cases because TaggedSector's pattern has already put a value there.
  std::vector<uint8_t> image = TrdImage(80);
  image[0x8E7] = trDosSystemSector ? 0x10 : 0x00;
  return image;
}

struct RecognitionCase {
  const char* image;
  // A function rather than the bytes themselves, so each image is built when its own case runs.
  std::function<std::vector<uint8_t>()> bytes;
  const char* fileName;
  const char* format;  // how the description begins
  int cylinders;
};

TEST(RecognitionTest, FindsTheFormatByContentThenSizeThenName) {
  // The system sector must outweigh the name, and so must a size that fits one format alone. 41
  // TR-DOS cylinders are 335872 bytes, no whole number of iS-DOS ones; 80 iS-DOS cylinders are
  // 819200 bytes, which would be 100 of TR-DOS and over the limit of 87. The name decides only for
  // the ambiguous size, whatever its case or directory.
  const RecognitionCase cases[] = {
      {"TR-DOS system sector", [] { return AmbiguousSize(true); }, "", "TR-DOS", 80},
      {"TR-DOS system sector in a file named .isd", [] { return AmbiguousSize(true); }, "x.isd",
       "TR-DOS", 80},
      {"no system sector, named .isd", [] { return AmbiguousSize(false); }, "DISKS/GAME.ISD",
       "iS-DOS", 64},
      {"no system sector, named .trd", [] { return AmbiguousSize(false); }, "game.Trd", "TR-DOS",
       80},
      {"a size only TR-DOS has", [] { return TrdImage(41); }, "", "TR-DOS", 41},
      {"a size only iS-DOS has", [] { return IsdImage(80); }, "", "iS-DOS", 80},
      {"a size only iS-DOS has, named .trd", [] { return IsdImage(80); }, "x.trd", "iS-DOS", 80},
      {"an Extended DSK named .trd", [] { return ExtendedDsk(1, 1, {TrackRecord{}}); }, "x.trd",
       "Extended DSK", 1},
  };
  for (const RecognitionCase& c : cases) {
    SCOPED_TRACE(c.image);
    Disk disk;
    std::string error;
    ASSERT_TRUE(LoadDiskImage(c.bytes(), c.fileName, disk, error)) << error;
    EXPECT_THAT(disk.description, StartsWith(c.format));
    EXPECT_EQ(disk.cylinders, c.cylinders);
  }
}

// A small valid Extended DSK, and ways to spoil it.
std::vector<uint8_t> GoodDsk() {
  TrackRecord track;
  // Values run C, H, R, N, ST1, ST2, data. Two sectors of 512 bytes after a header of 256 make a
  // track block of 1280 bytes, entered in the size table as 5 units of 256.
  track.sectors = {{0, 0, 1, 2, 0, 0, std::vector<uint8_t>(512, 0xE5)},
                   {0, 0, 2, 2, 0, 0, std::vector<uint8_t>(512, 0xE5)}};
  return ExtendedDsk(2, 1, {track, track});
}
// Changes one byte of a fresh copy, so each case has a single fault. The offset must lie within
// the 2816 bytes of GoodDsk.
std::vector<uint8_t> Spoiled(size_t offset, uint8_t value) {
  std::vector<uint8_t> image = GoodDsk();
  image[offset] = value;
  return image;
}
// The first track block follows the disk information block of 256 bytes.
constexpr size_t kTrack0 = 0x100;
// One track block further on: 0x500 is the 1280 bytes of GoodDsk's first track, which puts the
// second at offset 1536. Both figures appear in an expected message, so a change to GoodDsk must
// be carried through here and there.
constexpr size_t kTrack1 = 0x100 + 0x500;

struct RefusalCase {
  const char* image;
  std::function<std::vector<uint8_t>()> bytes;
  // A part of the message that must appear; the rest of the wording is free to change.
  const char* why;
};

TEST(RecognitionTest, RefusesWhatIsNoDiskImageAndSaysWhy) {
  // The spoiled offsets follow the layout ExtendedDsk writes. 0x35 is the second track's size
  // entry, where 0xFF claims 255 * 256 = 65280 bytes. kTrack0 + 0x18 + 8 + 7 is the high byte of
  // the second sector's stored length: 0x04 turns 512 into 1024, and 256 + 512 + 1024 = 1792 no
  // longer fits the block of 1280.
  const RefusalCase cases[] = {
      {"an empty file", [] { return std::vector<uint8_t>(); }, "empty"},
      {"too small for anything", [] { return Filled(1000, 0); }, "1000 bytes is not a disk image"},
      {"a size no format has", [] { return Filled(3 * 4096, 0); }, "not a disk image"},
      {"half a TR-DOS cylinder too many", [] { return Filled(81920 + 4096, 0); },
       "TR-DOS image (.trd) holds whole cylinders of 8192 bytes"},
      {"more cylinders than a drive reaches", [] { return Filled(89 * 8192, 0); },
       "at most 87 cylinders"},
      {"ambiguous size, nothing to tell", [] { return AmbiguousSize(false); },
       "name the file .trd or .isd"},
      {"an Extended DSK cut inside its information block",
       [] {
         std::vector<uint8_t> image = GoodDsk();
         // 64 bytes keep the signature, so the file is still taken for a DSK and refused as one,
         // not as a raw image of odd size.
         image.resize(0x40);
         return image;
       },
       "disk information block of 256 bytes"},
      {"an Extended DSK cut inside a track",
       [] {
         std::vector<uint8_t> image = GoodDsk();
         // Leaves 768 of the second track's 1280 bytes; the first track remains whole.
         image.resize(kTrack1 + 0x300);
         return image;
       },
       "track block of cylinder 1 side 0 (1280 bytes from offset 1536) runs past the end"},
      {"a track size table pointing past the end", [] { return Spoiled(0x35, 0xFF); },
       "runs past the end of the file"},
      {"three sides", [] { return Spoiled(0x31, 3); }, "3 sides"},
      {"no sides", [] { return Spoiled(0x31, 0); }, "0 sides"},
      {"no tracks", [] { return Spoiled(0x30, 0); }, "0 tracks"},
      {"more tracks than the table holds", [] { return Spoiled(0x30, 205); }, "1 to 204"},
      {"a track block without its signature", [] { return Spoiled(kTrack1, 'X'); },
       "cylinder 1 side 0 does not begin with \"Track-Info\""},
      {"more sectors than the list holds", [] { return Spoiled(kTrack0 + 0x15, 30); },
       "lists 30 sectors"},
      {"sector data past its track block", [] { return Spoiled(kTrack0 + 0x18 + 8 + 7, 0x04); },
       "sector 2 of cylinder 0 side 0 (1024 bytes) runs past the end of its track block"},
      {"an unknown data rate", [] { return Spoiled(kTrack0 + 0x12, 9); }, "data rate code 9"},
      {"an unknown recording mode", [] { return Spoiled(kTrack0 + 0x13, 7); }, "recording mode 7"},
      {"a DSK header with nothing after it",
       [] {
         // Exactly the length of the signature, with no room for the literal's closing zero.
         std::vector<uint8_t> image(34);
         memcpy(image.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
         return image;
       },
       "disk information block of 256 bytes"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.image);
    Disk disk;
    // A marker that must survive the call: a refused image leaves the caller's disk description as
    // it was.
    disk.description = "untouched";
    std::string error;
    // This call passes no file name, so the ambiguous size has nothing left to settle it.
    EXPECT_FALSE(LoadDiskImage(c.bytes(), disk, error));
    EXPECT_THAT(error, HasSubstr(c.why));
    EXPECT_EQ(disk.description, "untouched");
  }
}

// Random damage anywhere in the header and track blocks: the loader either
// makes sense of the bytes or refuses them, and never reads outside them.
TEST(RecognitionTest, SurvivesDamageAnywhereInAnExtendedDsk) {
  const std::vector<uint8_t> good = GoodDsk();
  // A fixed seed gives the same damage on every run, so a failure can be repeated.
  uint32_t noise = 12345;
  // Starts past the signature so that the image is still recognised as a DSK. Each byte up to
  // 0x200, which covers the tables and the first track's header, is tried; beyond that a step of
  // 97 samples the rest.
  for (size_t offset = 0x30; offset < good.size(); offset += (offset < 0x200 ? 1 : 97)) {
    for (int i = 0; i < 4; ++i) {
      noise = noise * 1103515245u + 12345u;
      std::vector<uint8_t> image = good;
      // Takes bits 16 to 23 because the low bits of such a generator repeat after a short period.
      image[offset] = static_cast<uint8_t>(noise >> 16);
      Disk disk;
      std::string error;
      // Loading is also a valid outcome, since the damage may fall in sector data or happen to
      // equal the old byte. A refusal, though, must give a reason.
      if (!LoadDiskImage(image, disk, error)) {
        EXPECT_FALSE(error.empty());
      }
    }
  }
}

class ImageFileTest : public ::testing::Test {
 protected:
  // Puts a file in the test's temporary directory and returns its full path, which the tests need
  // both for loading and for checking messages.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ::testing::TempDir() + name;
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    paths_.push_back(path);
    return path;
  }
  // GoogleTest makes a new fixture for each test and destroys it even when an ASSERT ends the test
  // early, so the files are removed on that path too.
  ~ImageFileTest() override {
    for (const std::string& path : paths_) remove(path.c_str());
  }
  std::vector<std::string> paths_;
};

TEST_F(ImageFileTest, TheFileNameSettlesAnAmbiguousSizeAndNamesTheFileInMessages) {
  Disk disk;
  std::string error;
  ASSERT_TRUE(LoadDiskImageFile(Write("disks_ambiguous.isd", AmbiguousSize(false)), disk, error))
      << error;
  // Five sectors on a side prove that the .isd name was heeded; read as TR-DOS, the same bytes
  // would give sixteen.
  EXPECT_EQ(disk.Track(0, 1)->sectors.size(), 5u);

  // 5000 bytes are less than one TR-DOS cylinder. The message must open with the path as given,
  // then the loader's own reason.
  const std::string bad = Write("disks_short.trd", Filled(5000, 0));
  EXPECT_FALSE(LoadDiskImageFile(bad, disk, error));
  EXPECT_THAT(error, StartsWith(bad + ": a TR-DOS image (.trd) holds whole cylinders"));

  const std::string absent = ::testing::TempDir() + "disks_no_such_file.trd";
  EXPECT_FALSE(LoadDiskImageFile(absent, disk, error));
  EXPECT_THAT(error, StartsWith(absent + ": cannot open"));
}

}  // namespace
}  // namespace disks_test
