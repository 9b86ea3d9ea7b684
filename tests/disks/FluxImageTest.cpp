// Flux and bitcell images read as disks: recognised by their signature, never
// their name; decoded into every sector of the disk; and, as untrusted input,
// refused with a message that says what is wrong wherever a count, an offset
// or a length does not fit the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FluxWriter.h"
#include "SampleDisks.h"
#include "platform/emulated/DiskImage.h"
#include "platform/emulated/FaultScript.h"
#include "platform/emulated/flux/FluxImages.h"

namespace disks_test {
namespace {

using namespace emulated;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Disk SmallTrDos(int cylinders = 2) {
  Disk disk;
  std::string error;
  EXPECT_TRUE(LoadTrd(samples::MakeTrDosDisk("FLUXTEST", cylinders), disk, error)) << error;
  return disk;
}

void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Every sector of the disk, in each revolution of the image, with its data.
void ExpectWholeDisk(const Disk& read, const Disk& written, size_t revolutions) {
  ASSERT_EQ(read.cylinders, written.cylinders);
  for (size_t t = 0; t < written.tracks.size(); ++t) {
    DiskTrack track = read.tracks[t];
    ASSERT_EQ(track.laterRevolutions.size() + 1, revolutions);
    for (size_t turn = 0; turn < revolutions; ++turn) {
      const DiskTrack& revolution = track.Revolution(turn);
      ASSERT_EQ(revolution.sectors.size(), written.tracks[t].sectors.size()) << "track " << t;
      EXPECT_EQ(revolution.places.size(), revolution.sectors.size());
      for (size_t s = 0; s < revolution.sectors.size(); ++s) {
        const DiskSector& got = revolution.sectors[s];
        const DiskSector& want = written.tracks[t].sectors[s];
        EXPECT_EQ(got.r, want.r);
        EXPECT_EQ(got.st1, 0) << "track " << t << " sector " << int(got.r);
        ASSERT_EQ(got.copies.size(), 1u);
        EXPECT_TRUE(got.copies[0] == want.copies[0]);
      }
    }
  }
}

TEST(FluxImages, AreRecognisedByTheirSignatureWhateverTheirName) {
  const Disk written = SmallTrDos();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* description;
    size_t revolutions;
  };
  const Case cases[] = {
      {"SuperCard Pro", samples::WriteScp(written, 3),
       "SuperCard Pro flux image, 2 cylinders, 3 revolutions", 3},
      {"HFE", samples::WriteHfe(written), "HFE image, 2 cylinders", 1},
      {"MAME", samples::WriteMfi(written), "MAME floppy image, 2 cylinders", 1},
      {"HxC MFM", samples::WriteHxcMfm(written), "HxC MFM image, 2 cylinders", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"dump", "dump.trd", "dump.isd"}) {
      Disk disk;
      std::string error;
      ASSERT_TRUE(LoadDiskImage(c.bytes, name, disk, error)) << error;
      EXPECT_EQ(disk.description, c.description);
      EXPECT_TRUE(disk.fromFlux);
      EXPECT_EQ(disk.revolutionMicroseconds, 200000u);
      ExpectWholeDisk(disk, written, c.revolutions);
    }
  }
  // A TR-DOS disk whose first file is named "SCP..." is still a TR-DOS disk.
  std::vector<uint8_t> trd = samples::MakeTrDosDisk("SCPNAMED");
  memcpy(trd.data(), "SCPGAME B", 9);
  Disk disk;
  std::string error;
  ASSERT_TRUE(LoadDiskImage(trd, "game.scp", disk, error)) << error;
  EXPECT_THAT(disk.description, StartsWith("TR-DOS"));
}

struct Refusal {
  const char* what;
  std::function<std::vector<uint8_t>()> bytes;
  const char* message;
};

std::vector<uint8_t> Scp(const std::function<void(std::vector<uint8_t>&)>& spoil) {
  std::vector<uint8_t> bytes = samples::WriteScp(SmallTrDos(1), 2);
  spoil(bytes);
  return bytes;
}
std::vector<uint8_t> Hfe(const std::function<void(std::vector<uint8_t>&)>& spoil) {
  std::vector<uint8_t> bytes = samples::WriteHfe(SmallTrDos(1));
  spoil(bytes);
  return bytes;
}
std::vector<uint8_t> Mfi(const std::function<void(std::vector<uint8_t>&)>& spoil) {
  std::vector<uint8_t> bytes = samples::WriteMfi(SmallTrDos(1));
  spoil(bytes);
  return bytes;
}
std::vector<uint8_t> HxcMfm(const std::function<void(std::vector<uint8_t>&)>& spoil) {
  std::vector<uint8_t> bytes = samples::WriteHxcMfm(SmallTrDos(1));
  spoil(bytes);
  return bytes;
}
constexpr size_t kScpTrack0 = 0x10 + 168 * 4;  // where the writer puts track 0's header

TEST(FluxImages, ThatCannotBeUsedAreRefusedWithTheReason) {
  const Refusal cases[] = {
      {"SCP with no revolution", [] { return Scp([](auto& b) { b[5] = 0; }); },
       "holds no revolution"},
      {"SCP of 12-bit words", [] { return Scp([](auto& b) { b[9] = 12; }); }, "words of 12 bits"},
      {"SCP of tracks backwards", [] { return Scp([](auto& b) { b[6] = 5, b[7] = 1; }); },
       "gives tracks 5 to 1"},
      {"SCP of three heads", [] { return Scp([](auto& b) { b[10] = 3; }); }, "heads 3"},
      {"SCP cut inside its table", [] { return Scp([](auto& b) { b.resize(0x14); }); },
       "ends inside its table of tracks"},
      {"SCP with no track",
       [] { return Scp([](auto& b) { PutLe32(b, 0x10, 0), PutLe32(b, 0x14, 0); }); },
       "holds no track"},
      {"SCP track header past the end",
       [] { return Scp([](auto& b) { PutLe32(b, 0x14, 0x7FFFFFF0); }); },
       "track 1 (cylinder 0 side 1): its header at byte 2147483632 lies past the end"},
      {"SCP track header not TRK", [] { return Scp([](auto& b) { b[kScpTrack0] = 'X'; }); },
       "track 0 (cylinder 0 side 0): the header at byte 688 is not \"TRK\" and 0"},
      {"SCP flux past the end",
       [] { return Scp([](auto& b) { PutLe32(b, kScpTrack0 + 4 + 12 + 8, 0x7FFFFFF0); }); },
       "revolution 2: its"},
      {"SCP revolutions that share their flux without end",
       [] {
         return Scp([](auto& b) {
           // Both revolutions of track 0 on the same words, as many as fit.
           const size_t first = kScpTrack0 + 4, second = first + 12;
           const uint32_t offset = Le32(b, first + 8);
           PutLe32(b, first + 4, static_cast<uint32_t>((b.size() - kScpTrack0 - offset) / 2));
           PutLe32(b, second + 4, Le32(b, first + 4));
           PutLe32(b, second + 8, offset);
         });
       },
       "revolution 2: its 170448 flux words at byte 716 and those before them are more than the "
       "file"},
      {"SCP revolution of five seconds",
       [] { return Scp([](auto& b) { PutLe32(b, kScpTrack0 + 4, 200000000); }); },
       "cylinder 0 side 0, revolution 1: it lasts 5000 ms"},
      {"HFE version 3", [] { return Hfe([](auto& b) { memcpy(b.data(), "HXCHFEV3", 8); }); },
       "another version than 1"},
      {"HFE revision 1", [] { return Hfe([](auto& b) { b[8] = 1; }); }, "another version than 1"},
      {"HFE of no side", [] { return Hfe([](auto& b) { b[10] = 0; }); }, "1 tracks of 0 sides"},
      {"HFE at no bit rate", [] { return Hfe([](auto& b) { b[12] = 0, b[13] = 0; }); },
       "bit rate of 0 kb/s"},
      {"HFE track list past the end",
       [] { return Hfe([](auto& b) { b[18] = 0xFF, b[19] = 0x7F; }); },
       "ends inside its track list"},
      {"HFE track past the end", [] { return Hfe([](auto& b) { b[512] = 0xFF, b[513] = 0x7F; }); },
       "track 0: its 25000 bytes at byte 16776704 lie past the end"},
      {"HFE track longer than the file", [] { return Hfe([](auto& b) { b.resize(4096); }); },
       "lie past the end"},
      {"MFI of 90 cylinders", [] { return Mfi([](auto& b) { PutLe32(b, 16, 90); }); },
       "gives 90 cylinders, 2 heads and resolution 0"},
      {"MFI of three heads", [] { return Mfi([](auto& b) { PutLe32(b, 20, 3); }); }, "3 heads"},
      {"MFI at resolution 3", [] { return Mfi([](auto& b) { PutLe32(b, 16, 0xC0000001); }); },
       "resolution 3"},
      {"MFI cut inside its table", [] { return Mfi([](auto& b) { b.resize(40); }); },
       "ends inside its table of 2 tracks"},
      {"MFI track of part words",
       [] { return Mfi([](auto& b) { PutLe32(b, 40, Le32(b, 40) - 1); }); },
       "not whole 32-bit words"},
      {"MFI track that unpacks to more than a disk holds",
       [] { return Mfi([](auto& b) { PutLe32(b, 40, 0x20000000); }); },
       "more than any disk's flux"},
      {"MFI track that does not unpack",
       [] { return Mfi([](auto& b) { b[Le32(b, 32) + 5] ^= 0xFF; }); },
       "cylinder 0 head 0 does not unpack"},
      {"MFI track past the end", [] { return Mfi([](auto& b) { PutLe32(b, 32, 0x7FFFFFF0); }); },
       "lie past the end"},
      {"HxC MFM of three sides", [] { return HxcMfm([](auto& b) { b[9] = 3; }); },
       "1 tracks of 3 sides"},
      {"HxC MFM at 2000 kb/s", [] { return HxcMfm([](auto& b) { b[12] = 0xD0, b[13] = 0x07; }); },
       "bit rate of 2000 kb/s"},
      {"HxC MFM list past the end",
       [] { return HxcMfm([](auto& b) { PutLe32(b, 15, 0x7FFFFFF0); }); },
       "ends inside its track list"},
      {"HxC MFM track of a side it does not have",
       [] { return HxcMfm([](auto& b) { b[19 + 2] = 2; }); },
       "lists track 0 side 2 of a disk of 2 sides"},
      {"HxC MFM track past the end",
       [] { return HxcMfm([](auto& b) { PutLe32(b, 19 + 7, 0x7FFFFFF0); }); },
       "track 0 side 0: its 12500 bytes at byte 2147483632 lie past the end"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    Disk disk;
    std::string error;
    EXPECT_FALSE(LoadDiskImage(c.bytes(), "dump", disk, error));
    EXPECT_THAT(error, HasSubstr(c.message));
  }
}

// A KryoFlux dump is a folder of stream files, one a track side: named by any
// of them, the whole disk is read, each file's revolutions between its index
// pulses.
TEST(FluxImages, OfAKryoFluxDumpAreTheFilesBesideTheOneNamed) {
  const Disk written = SmallTrDos();
  const std::string folder = ::testing::TempDir() + "kryoflux-dump";
  mkdir(folder.c_str(), 0777);
  ASSERT_TRUE(samples::WriteKryoFlux(written, 3, {}, folder));
  Disk disk;
  std::string error;
  ASSERT_TRUE(LoadDiskImageFile(folder + "/track01.1.raw", disk, error)) << error;
  EXPECT_EQ(disk.description, "KryoFlux stream files, 2 cylinders, 3 revolutions");
  EXPECT_EQ(disk.revolutionMicroseconds, 200000u);
  ExpectWholeDisk(disk, written, 3);

  // A file of the dump that cannot be used is named in the message.
  ASSERT_TRUE(samples::WriteFile(folder + "/track00.1.raw",
                                 samples::WriteKryoFluxStream(written.tracks[1], 0, 1, 0)));
  EXPECT_FALSE(LoadDiskImageFile(folder + "/track01.1.raw", disk, error));
  EXPECT_THAT(
      error,
      HasSubstr(
          "kryoflux-dump/track00.1.raw: the stream holds no whole revolution: 1 index pulse"));
  // Named otherwise, the other files cannot be found.
  ASSERT_TRUE(samples::WriteFile(folder + "/dump.raw",
                                 samples::WriteKryoFluxStream(written.tracks[0], 0, 0, 2)));
  EXPECT_FALSE(LoadDiskImageFile(folder + "/dump.raw", disk, error));
  EXPECT_THAT(
      error,
      HasSubstr("dump.raw: a KryoFlux stream file; the files of a dump are named trackNN.S.raw"));
  // Alone, in memory, it is no disk.
  EXPECT_FALSE(
      LoadDiskImage(samples::WriteKryoFluxStream(written.tracks[0], 0, 0, 2), disk, error));
  EXPECT_THAT(error, HasSubstr("holds one track side of a dump"));
  std::filesystem::remove_all(folder);
}

TEST(FluxImages, OfAKryoFluxStreamThatCannotBeUsedAreRefusedWithTheReason) {
  const DiskTrack track = SmallTrDos(1).tracks[0];
  auto stream = [&](const std::function<void(std::vector<uint8_t>&)>& spoil) {
    std::vector<uint8_t> bytes = samples::WriteKryoFluxStream(track, 0, 0, 2);
    spoil(bytes);
    return bytes;
  };
  // The writer's stream: the reader's text (4 + 67 bytes), then an index block.
  constexpr size_t kFirstIndex = 4 + 67;
  const Refusal cases[] = {
      {"cut inside a flux value",
       [&] { return stream([](auto& b) { b.resize(b.size() - 20), b.back() = 0x0C; }); },
       "the stream ends inside the block at byte"},
      {"cut inside an out-of-band block",
       [&] { return stream([](auto& b) { b.resize(kFirstIndex + 10); }); },
       "the stream ends inside the block at byte 71"},
      {"an index block too short", [&] { return stream([](auto& b) { b[kFirstIndex + 2] = 4; }); },
       "the index block at byte 71 has 4 bytes, not 12"},
      {"the reader's buffering problem",
       [&] { return stream([](auto& b) { b[b.size() - 4 - 8 + 4] = 1; }); },
       "the reader reported a buffering problem (code 1)"},
      {"an index beyond its flux value",
       [&] { return stream([](auto& b) { b[kFirstIndex + 4 + 4 + 3] = 0x40; }); },
       "lies outside the flux value it names"},
      {"no index pulse", [&] { return stream([](auto& b) { b.resize(kFirstIndex); }); },
       "no whole revolution: 0 index pulses"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = c.bytes();
    flux::FluxTrack read;
    std::string error;
    EXPECT_FALSE(flux::ReadKryoFluxStream(flux::BytesSource(bytes), read, error));
    EXPECT_THAT(error, HasSubstr(c.message));
  }
}

// A fault script's faults of sectors would be faults no disk has on a flux
// image; its keys still act.
TEST(FluxImages, TakeNoSectorFaultsFromAFaultScript) {
  Disk disk;
  std::string error;
  ASSERT_TRUE(LoadDiskImage(samples::WriteHfe(SmallTrDos(1)), disk, error)) << error;
  for (const char* line :
       {"bad 0 0 1 crc", "missing 0 1 3", "layout sequential", "rate 300", "side1-head 1"}) {
    SCOPED_TRACE(line);
    FaultScript script;
    ASSERT_TRUE(ParseFaultScript(line, "faults", script, error)) << error;
    EXPECT_FALSE(ApplyDiskFaults(script, disk, error));
    EXPECT_THAT(error, HasSubstr("flux image"));
  }
  FaultScript keys;
  ASSERT_TRUE(ParseFaultScript("key 0 0 1 27\n", "faults", keys, error)) << error;
  EXPECT_TRUE(ApplyDiskFaults(keys, disk, error)) << error;
}

// A file far larger than any flux image is refused without being read.
TEST(FluxImages, LargerThanAnyDisksAreRefusedUnread) {
  const std::string path = ::testing::TempDir() + "huge.scp";
  std::vector<uint8_t> start = samples::WriteScp(SmallTrDos(1), 1);
  ASSERT_TRUE(samples::WriteFile(path, start));
  ASSERT_EQ(truncate(path.c_str(), 600 * 1024 * 1024), 0);
  Disk disk;
  std::string error;
  EXPECT_FALSE(LoadDiskImageFile(path, disk, error));
  EXPECT_THAT(error, HasSubstr("huge.scp: larger than 536870912 bytes, which no flux image"));
  unlink(path.c_str());
}

}  // namespace
}  // namespace disks_test
