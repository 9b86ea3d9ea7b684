// A disk dumped by a USB flux reader, imaged from its flux image on the
// emulated drive: byte for byte where the flux holds the disk's bytes, and a
// map that gives "+" only to sectors whose bytes are the disk's. The images of
// MAME's floppy tool are made by its own MFM encoder; the rest by the tests'
// writer of flux images, with the faults real dumps have.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FluxWriter.h"
#include "MapText.h"
#include "ProgramRun.h"
#include "SampleDisks.h"
#include "platform/emulated/DiskImage.h"

namespace programs {
namespace {

using samples::FluxFaults;
using testing::Contains;
using testing::HasSubstr;

struct Format {
  const char* program;
  const char* extension;
  int sectors;  // a side
  size_t sectorBytes;
  int Sector(size_t slot) const {
    return sectors == 16 ? static_cast<int>(slot) + 1
                         : (slot == 4 ? 9 : static_cast<int>(slot) + 1);
  }
};
const Format TrDos = {"discmill", ".trd", 16, 256};
const Format IsDos = {"discloom", ".isd", 5, 1024};

// A TR-DOS disk with its system track as TR-DOS writes it and random bytes in
// every other sector.
std::vector<uint8_t> RandomTrDosDisk(const std::string& label, uint32_t seed) {
  std::vector<uint8_t> disk = samples::MakeTrDosDisk(label);
  uint32_t state = seed;
  for (size_t i = 16 * 256; i < disk.size(); ++i) {
    state = state * 1103515245u + 12345u;
    disk[i] = static_cast<uint8_t>(state >> 16);
  }
  return disk;
}

emulated::Disk Model(const Format& format, const std::vector<uint8_t>& bytes) {
  emulated::Disk disk;
  std::string error;
  const bool loaded = format.sectors == 16 ? emulated::LoadTrd(bytes, disk, error)
                                           : emulated::LoadIsd(bytes, disk, error);
  EXPECT_TRUE(loaded) << error;
  return disk;
}

// The status of each sector in the map, in image order.
std::string MapStatuses(const std::string& path, size_t sectorBytes) {
  return map_text::ReadMapFile(path).Statuses(static_cast<uint32_t>(sectorBytes));
}

struct Imaged {
  Outcome outcome;
  std::vector<uint8_t> image;
  std::string statuses;
};

class FluxImage : public testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (GetParam() == Build::Dos && !DosBuildAvailable())
      GTEST_SKIP() << "the DOS programs are not built here";
  }

  Imaged Run(const Format& format, const std::string& flux, const std::string& label,
             const std::vector<std::string>& arguments = {}) {
    Invocation run;
    run.program = format.program;
    run.build = GetParam();
    run.arguments = arguments;
    run.directory = work.Path();
    run.environment = {{"DISC_DRIVE_A", flux}};
    Imaged imaged;
    imaged.outcome = Execute(run);
    imaged.image = ReadFile(work / (label + format.extension));
    imaged.statuses = MapStatuses(work / (label + ".map"), format.sectorBytes);
    return imaged;
  }

  // Every sector the map has as read clean holds the disk's bytes; those
  // listed as damaged are not read clean, every other one is.
  void ExpectTrueMap(const Format& format, const Imaged& imaged, const std::vector<uint8_t>& disk,
                     const std::vector<std::string>& damaged) {
    ASSERT_EQ(imaged.image.size(), disk.size());
    ASSERT_EQ(imaged.statuses.size(), disk.size() / format.sectorBytes);
    for (size_t i = 0; i < imaged.statuses.size(); ++i) {
      const size_t side = i / static_cast<size_t>(format.sectors);
      const std::string where =
          std::to_string(side / 2) + " " + std::to_string(side % 2) + " " +
          std::to_string(format.Sector(i % static_cast<size_t>(format.sectors)));
      const bool same =
          std::equal(disk.begin() + static_cast<long>(i * format.sectorBytes),
                     disk.begin() + static_cast<long>((i + 1) * format.sectorBytes),
                     imaged.image.begin() + static_cast<long>(i * format.sectorBytes));
      const bool listed = std::find(damaged.begin(), damaged.end(), where) != damaged.end();
      if (imaged.statuses[i] == '+') {
        EXPECT_TRUE(same) << where << " is '+' but not the disk's bytes";
      }
      EXPECT_EQ(imaged.statuses[i] == '+', !listed)
          << where << " is '" << imaged.statuses[i] << "'";
    }
  }

  TempDir media;
  TempDir work;
};

class FluxImageLinux : public FluxImage {};

bool HaveFloptool() { return std::system("command -v floptool >/dev/null 2>&1") == 0; }

// MAME's floppy tool records the disk with its own MFM encoder, into its
// flux format and into HxC's bitcell format.
TEST_P(FluxImageLinux, OfMamesFloppyToolImagesByteForByte) {
  if (!HaveFloptool()) GTEST_SKIP() << "floptool (Debian's mame-tools) is not installed";
  const auto disk = RandomTrDosDisk("MAMEDISK", 28);
  samples::WriteFile(media / "disk.trd", disk);
  for (const std::string kind : {"mfi", "mfm"}) {
    SCOPED_TRACE(kind);
    const std::string flux = media / ("dump." + kind);
    const std::string convert = "floptool flopconvert trd " + kind + " '" + (media / "disk.trd") +
                                "' '" + flux + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
    const Imaged imaged = Run(TrDos, flux, "MAMEDISK");
    EXPECT_EQ(imaged.outcome.exitStatus, 0) << imaged.outcome.errors;
    EXPECT_TRUE(imaged.image == disk) << "the image is not the disk";
    EXPECT_EQ(imaged.statuses, std::string(2560, '+'));
    std::filesystem::remove(work / "MAMEDISK.trd");
    std::filesystem::remove(work / "MAMEDISK.map");
  }
}

struct FaultCase {
  const char* title;
  int revolutions;
  uint32_t seed;
  double jitterNs, driftPercent;
  unsigned rpm;
  std::vector<FluxFaults::Weak> weak;
  std::vector<FluxFaults::Dropout> dropouts;
  std::vector<std::string> damaged;  // "C S R" of the sectors bad in every revolution

  FluxFaults Faults() const {
    FluxFaults faults;
    faults.seed = seed;
    faults.jitterNs = jitterNs;
    faults.driftPercent = driftPercent;
    faults.rpm = rpm;
    faults.weak = weak;
    faults.dropouts = dropouts;
    return faults;
  }
};

// Jitter of 260 ns is an eighth of a 250 kb/s cell either way; a weak spot's
// noise and a lost transition of a 1 bit spoil the revolutions they are in, a
// lost clock transition (between two 0 bits) changes no data bit.
const FaultCase kFaultCases[] = {
    {"JitterAndDrift", 3, 3, 260, 2, 300, {}, {}, {}},
    {"WeakInOneRevolutionOfThree",
     3,
     4,
     150,
     1,
     300,
     {{5, 0, 3, 20, 30, {0}}, {6, 1, 16, 0, 2, {1}}},
     {},
     {}},
    {"WeakInEveryRevolution",
     5,
     5,
     150,
     0,
     300,
     {{7, 1, 9, 100, 8, {}}, {0, 1, 2, 0, 1, {}}},
     {},
     {"7 1 9", "0 1 2"}},
    {"MissingClockAndLostTransitions",
     4,
     6,
     100,
     2,
     300,
     {},
     {{10, 0, 5, 17, true, {}}, {11, 1, 12, 200, false, {0, 1, 2}}, {12, 0, 1, 3, false, {}}},
     {"12 0 1"}},
    {"DumpedInA360RpmDrive", 3, 7, 120, 1, 360, {}, {}, {}},
};

TEST_P(FluxImageLinux, OfASuperCardProDumpWithRealFaultsTellsTheTruth) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.title);
    const auto disk = RandomTrDosDisk("SCPDISK", 100 + c.seed);
    const std::string flux = media / (std::string(c.title) + ".scp");
    samples::WriteFile(flux, samples::WriteScp(Model(TrDos, disk), c.revolutions, c.Faults()));
    // The first case read in the order the sectors come (/f) as well.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"/f"}}) {
      if (!arguments.empty() && &c != &kFaultCases[0]) break;
      const Imaged imaged = Run(TrDos, flux, "SCPDISK", arguments);
      EXPECT_EQ(imaged.outcome.exitStatus, 0) << imaged.outcome.errors;
      ExpectTrueMap(TrDos, imaged, disk, c.damaged);
      // A drive at 360 rpm passes the 250 kb/s disk under its head at 300 kb/s.
      const auto map = ReadFile(work / "SCPDISK.map");
      EXPECT_THAT(std::string(map.begin(), map.end()),
                  HasSubstr(c.rpm == 360 ? "data rate 300 kb/s (1)" : "data rate 250 kb/s (2)"));
      std::filesystem::remove(work / "SCPDISK.trd");
      std::filesystem::remove(work / "SCPDISK.map");
    }
  }
}

// Each revolution of a weak sector spoils other bytes: every try of it fails
// its CRC, but the tries see successive revolutions, and their vote gives the
// disk's bytes, still marked as not read clean.
TEST_P(FluxImageLinux, CombinesTheRevolutionsOfASectorBadInEachOne) {
  const auto disk = RandomTrDosDisk("VOTES", 9);
  FluxFaults faults;
  faults.seed = 9;
  faults.jitterNs = 100;
  for (int revolution = 0; revolution < 5; ++revolution)
    faults.weak.push_back({4, 0, 7, 10 + 40 * static_cast<size_t>(revolution), 3, {revolution}});
  samples::WriteFile(media / "votes.scp", samples::WriteScp(Model(TrDos, disk), 5, faults));
  const Imaged imaged = Run(TrDos, media / "votes.scp", "VOTES");
  EXPECT_EQ(imaged.outcome.exitStatus, 0) << imaged.outcome.errors;
  ExpectTrueMap(TrDos, imaged, disk, {"4 0 7"});
  EXPECT_TRUE(imaged.image == disk) << "the vote of the revolutions is not the disk's bytes";
  const auto map = ReadFile(work / "VOTES.map");
  EXPECT_THAT(
      std::string(map.begin(), map.end()),
      HasSubstr("#   4 0  7  block  134: Bad Sector (saved); 5 tries; data of 5 reads combined"));
}

// Two dumps of one disk, each with sectors bad in every revolution where the
// other is good: the second, given to /u, fills in only what the first lacks.
TEST_P(FluxImageLinux, ASecondDumpCompletesTheImageThroughTheUpdatePass) {
  const auto disk = RandomTrDosDisk("TWODUMPS", 11);
  FluxFaults first, second;
  first.seed = 11;
  first.jitterNs = second.jitterNs = 150;
  first.driftPercent = second.driftPercent = 2;
  second.seed = 12;
  first.weak = {{3, 0, 5, 0, 256, {}}, {40, 1, 16, 30, 4, {}}};
  second.weak = {{3, 1, 5, 0, 256, {}}, {41, 0, 1, 100, 2, {}}};
  samples::WriteFile(media / "first.scp", samples::WriteScp(Model(TrDos, disk), 3, first));
  samples::WriteFile(media / "second.scp", samples::WriteScp(Model(TrDos, disk), 3, second));
  const Imaged before = Run(TrDos, media / "first.scp", "TWODUMPS");
  ExpectTrueMap(TrDos, before, disk, {"3 0 5", "40 1 16"});
  const Imaged after = Run(TrDos, media / "second.scp", "TWODUMPS", {"TWODUMPS.trd", "/u"});
  EXPECT_EQ(after.outcome.exitStatus, 0) << after.outcome.errors;
  EXPECT_THAT(after.outcome.errors,
              HasSubstr("discmill: TWODUMPS.trd: pass 2 read 2 of 2 sectors it tried; 2560 of "
                        "2560 now clean"));
  EXPECT_TRUE(after.image == disk) << "the image is not the disk";
  EXPECT_EQ(after.statuses, std::string(2560, '+'));
}

// A KryoFlux dump, a folder of stream files named by any one of them, with a
// drifting drive, jitter and weak spots.
TEST_P(FluxImageLinux, OfAKryoFluxDumpTellsTheTruth) {
  const auto disk = RandomTrDosDisk("KRYODUMP", 14);
  FluxFaults faults;
  faults.seed = 14;
  faults.jitterNs = 200;
  faults.driftPercent = 2;
  faults.weak = {{9, 1, 4, 60, 5, {}}, {20, 0, 11, 0, 3, {0, 1}}};
  const std::string folder = media / "kryoflux";
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(samples::WriteKryoFlux(Model(TrDos, disk), 3, faults, folder));
  const Imaged imaged = Run(TrDos, folder + "/track00.0.raw", "KRYODUMP");
  EXPECT_EQ(imaged.outcome.exitStatus, 0) << imaged.outcome.errors;
  ExpectTrueMap(TrDos, imaged, disk, {"9 1 4"});
}

// iS-DOS disks from flux: a SuperCard Pro dump and an HFE image.
TEST_P(FluxImage, OfAnIsDosDiskTellsTheTruth) {
  const auto disk = samples::MakeIsDosDisk("ISFLUX");
  FluxFaults faults;
  faults.seed = 13;
  faults.jitterNs = 200;
  faults.driftPercent = 2;
  faults.weak = {{2, 1, 9, 500, 3, {}}, {5, 0, 4, 0, 3, {0, 1}}};
  samples::WriteFile(media / "isdos.scp", samples::WriteScp(Model(IsDos, disk), 4, faults));
  const Imaged fromScp = Run(IsDos, media / "isdos.scp", "ISFLUX");
  EXPECT_EQ(fromScp.outcome.exitStatus, 0) << fromScp.outcome.errors;
  ExpectTrueMap(IsDos, fromScp, disk, {"2 1 9"});
  if (GetParam() == Build::Dos) return;  // one image is enough for the slower build

  std::filesystem::remove(work / "ISFLUX.isd");
  std::filesystem::remove(work / "ISFLUX.map");
  samples::WriteFile(media / "isdos.hfe", samples::WriteHfe(Model(IsDos, disk)));
  const Imaged fromHfe = Run(IsDos, media / "isdos.hfe", "ISFLUX");
  EXPECT_EQ(fromHfe.outcome.exitStatus, 0) << fromHfe.outcome.errors;
  EXPECT_TRUE(fromHfe.image == disk) << "the image is not the disk";
  EXPECT_EQ(fromHfe.statuses, std::string(800, '+'));
}

INSTANTIATE_TEST_SUITE_P(Builds, FluxImage, testing::Values(Build::Linux, Build::Dos),
                         BuildName<testing::TestParamInfo<Build>>);
INSTANTIATE_TEST_SUITE_P(Builds, FluxImageLinux, testing::Values(Build::Linux),
                         BuildName<testing::TestParamInfo<Build>>);

}  // namespace
}  // namespace programs
