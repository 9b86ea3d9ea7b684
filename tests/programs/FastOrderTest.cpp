// The fast order (/f) on the emulated drive: each side read in the order its
// sectors pass under the head. The image, the lines that stay on the screen
// and the map are those of the numeric order; the drive's time is less.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramRun.h"
#include "SampleDisks.h"

namespace programs {
namespace {

using testing::HasSubstr;

constexpr size_t TrdSide = 16 * 256;
constexpr int Sides = 160;

struct Reading {
  Outcome outcome;
  std::vector<uint8_t> image;
  std::vector<std::string> map;    // without the lines that give the command line
  std::vector<uint8_t> mapFile;    // as written
  std::vector<std::string> kept;   // the rows of the screen but the running progress line
  std::vector<std::string> trace;  // the commands and answers, without the last line
  long revolutions = -1;           // index pulses of drive A during the run
  long motorsOff = -1;             // the machine's time, in us, of the motors' last going off
};

class FastOrder : public testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (GetParam() == Build::Dos && !DosBuildAvailable())
      GTEST_SKIP() << "the DOS programs are not built here";
    samples::WriteFile(media / "disk.trd", samples::MakeTrDosDisk("FASTDISK"));
  }

  // `before`: the files of an earlier run to start from (for /u).
  Reading Read(const std::vector<std::string>& options, const std::string& faults = "",
               const Reading* before = nullptr) {
    TempDir work;
    if (before != nullptr) {
      samples::WriteFile(work / "disk.trd", before->image);
      samples::WriteFile(work / "disk.map", before->mapFile);
    }
    Invocation run;
    run.program = "discmill";
    run.build = GetParam();
    run.arguments = {"a:", "disk.trd"};
    run.arguments.insert(run.arguments.end(), options.begin(), options.end());
    run.directory = work.Path();
    run.environment = {{"DISC_DRIVE_A", media / "disk.trd"}, {"DISC_TRACE", work / "trace"}};
    run.environment.insert(run.environment.end(), settings.begin(), settings.end());
    if (!faults.empty()) {
      WriteText(media / "faults", faults);
      run.environment.push_back({"DISC_FAULTS_A", media / "faults"});
    }
    Reading result;
    result.outcome = Execute(run);
    result.image = ReadFile(work / "disk.trd");
    result.mapFile = ReadFile(work / "disk.map");
    for (const std::string& line : Lines(work / "disk.map"))
      if (line.find("ommand line:") == std::string::npos) result.map.push_back(line);
    for (const std::string& row : Screen(result.outcome.output))
      if (row.find(" OK") == std::string::npos) result.kept.push_back(row);
    for (const std::string& line : Lines(work / "trace")) {
      if (line.rfind("END ", 0) == 0) {
        result.revolutions = std::stol(line.substr(line.find("revolutions A ") + 14));
        result.motorsOff = std::stol(line.substr(line.find("motors off at ") + 14));
      } else {
        result.trace.push_back(line);
      }
    }
    return result;
  }

  static std::vector<std::string> Lines(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    std::vector<std::string> lines;
    std::string line;
    for (const uint8_t byte : bytes) {
      if (byte != '\n') {
        line += static_cast<char>(byte);
        continue;
      }
      lines.push_back(line);
      line.clear();
    }
    return lines;
  }

  static int Count(const std::vector<std::string>& trace, const std::string& command) {
    int count = 0;
    for (const std::string& line : trace) count += line.rfind(command, 0) == 0 ? 1 : 0;
    return count;
  }

  TempDir media;
  std::vector<std::pair<std::string, std::string>> settings;  // for each run beside the disk's
};

// The settles after the 81 seeks, the motor's start and the probes before the
// first cylinder take about fifty revolutions; a side read in the numeric
// order takes more than two.
constexpr long AboutOneRevolutionASide = Sides * 5 / 4 + 60;

TEST_P(FastOrder, ACleanDiskReadsInAboutOneRevolutionASideIntoTheSameImage) {
  const Reading numeric = Read({});
  const Reading fast = Read({"/f"});
  ASSERT_EQ(fast.outcome.exitStatus, 0) << fast.outcome.errors;
  EXPECT_EQ(fast.image, numeric.image);
  EXPECT_EQ(fast.image, ReadFile(media / "disk.trd"));
  EXPECT_EQ(fast.map, numeric.map);
  EXPECT_EQ(fast.kept, numeric.kept);
  EXPECT_GT(numeric.revolutions, 2 * Sides);
  // The DOS program too (on dosrun's processor, 100 ns an instruction) asks
  // for each sector before it comes: it hands the next READ DATA over as soon
  // as a sector is out of the DMA buffer.
  EXPECT_LE(fast.revolutions, AboutOneRevolutionASide);
  // The layout is learnt once, on the first side, and each side starts from
  // the sector under the head (side 1 from where side 0 ended).
  EXPECT_LE(Count(fast.trace, "READ ID"), Sides + 20);
  EXPECT_EQ(Count(fast.trace, "READ DATA"), Count(numeric.trace, "READ DATA"));
  EXPECT_EQ(Count(numeric.trace, "READ ID"), 0);
}

// The trace with the machine's time on each line shows where the drive's time
// goes (the benchmark takes its floor from it): the same lines behind their
// times, which only rise, and the motors' last going off as the end tells it.
TEST_P(FastOrder, TheTraceWithTimesGivesEachLineItsMomentOnTheMachine) {
  // In the numeric order, whose commands do not follow the disk's turning
  // (the DOS program's environment, one setting longer, takes it a few
  // instructions longer to read, and its times are a little later).
  const Reading plain = Read({});
  settings = {{"DISC_TRACE_TIMES", "on"}};
  const Reading timed = Read({});
  ASSERT_EQ(timed.trace.size(), plain.trace.size());
  long before = 0;
  long lastMotorsOff = -1;
  for (size_t i = 0; i < timed.trace.size(); ++i) {
    const std::string& line = timed.trace[i];
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const long at = std::stol(line.substr(0, space));
    EXPECT_GE(at, before) << line;
    before = at;
    EXPECT_EQ(line.substr(space + 1), plain.trace[i]);
    if (plain.trace[i] == "DOR 0C") lastMotorsOff = at;
  }
  EXPECT_EQ(timed.motorsOff, lastMotorsOff);
}

INSTANTIATE_TEST_SUITE_P(Builds, FastOrder, testing::Values(Build::Linux, Build::Dos),
                         BuildName<testing::TestParamInfo<Build>>);

class FastOrderOnLinux : public FastOrder {};

TEST_P(FastOrderOnLinux, AWornDiskGivesTheImageScreenAndMapOfTheNumericOrderAndNoMoreTime) {
  const std::string worn =
      "bad 2 0 5 crc 2\n"
      "bad 7 1 12 crc\n"
      "bad 12 0 3 nodam\n"
      "bad 12 0 4 idcrc 3\n"
      "missing 20 1 7\n"
      "bad 33 1 16 crc 4\n";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"/o", "/r6"}}) {
    SCOPED_TRACE(options.empty() ? "default tries" : "/o /r6");
    const Reading numeric = Read(options, worn);
    std::vector<std::string> fastOptions = options;
    fastOptions.push_back("/f");
    const Reading fast = Read(fastOptions, worn);
    ASSERT_EQ(fast.outcome.exitStatus, 0) << fast.outcome.errors;
    EXPECT_EQ(fast.image, numeric.image);
    EXPECT_EQ(fast.map, numeric.map);
    EXPECT_EQ(fast.kept, numeric.kept);
    // The tries, re-seeks and motor cycles are those of the numeric order.
    for (const char* command : {"READ DATA", "SEEK", "DOR"})
      EXPECT_EQ(Count(fast.trace, command), Count(numeric.trace, command)) << command;
    EXPECT_LE(fast.revolutions, numeric.revolutions);
  }
}

TEST_P(FastOrderOnLinux, AnUpdatePassReadsAgainWhatTheNumericOrderWould) {
  const std::string worn = "bad 2 0 5 crc 4\nbad 12 0 3 nodam 5\nbad 30 1 9 crc\nmissing 40 0 2\n";
  const Reading first = Read({"/r4"}, worn);
  ASSERT_EQ(first.outcome.exitStatus, 0) << first.outcome.errors;
  const Reading numeric = Read({"/u"}, worn, &first);
  const Reading fast = Read({"/u", "/f"}, worn, &first);
  ASSERT_EQ(fast.outcome.exitStatus, 0) << fast.outcome.errors;
  EXPECT_EQ(fast.image, numeric.image);
  EXPECT_EQ(fast.map, numeric.map);
  EXPECT_EQ(fast.kept, numeric.kept);
  EXPECT_EQ(Count(fast.trace, "READ DATA"), Count(numeric.trace, "READ DATA"));
  // Four tries did not read sector 5 of cylinder 2 clean; the fifth of the pass does.
  EXPECT_NE(fast.map, first.map);
  EXPECT_EQ(fast.image, first.image);  // its data had been saved as it was
}

TEST_P(FastOrderOnLinux, OtherLayoutsAreLearntFromTheDiskAndReadNoSlowerThanInNumericOrder) {
  const struct {
    const char* what;
    const char* faults;
  } cases[] = {
      {"sequential", "layout sequential\n"},
      {"sequential from cylinder 40", "layout sequential from 40\n"},
      {"sequential up to cylinder 40", "layout sequential\nlayout interleave from 40\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading numeric = Read({}, c.faults);
    const Reading fast = Read({"/f"}, c.faults);
    ASSERT_EQ(fast.outcome.exitStatus, 0) << fast.outcome.errors;
    EXPECT_EQ(fast.image, ReadFile(media / "disk.trd"));
    EXPECT_EQ(fast.kept, numeric.kept);
    EXPECT_LE(fast.revolutions, numeric.revolutions);
    EXPECT_LE(fast.revolutions, AboutOneRevolutionASide + 10);
  }
}

TEST_P(FastOrderOnLinux, AKeyCutsTheCylinderShortAndEscEndsTheRunAsInNumericOrder) {
  const Reading fast = Read({"/f"}, "key 3 0 5 65\nkey 6 1 12 27\n");
  ASSERT_EQ(fast.outcome.exitStatus, 0) << fast.outcome.errors;
  EXPECT_THAT(fast.outcome.output, HasSubstr("... break pressed"));
  ASSERT_EQ(fast.image.size(), 7 * 2 * TrdSide);
  const std::vector<uint8_t> disk = ReadFile(media / "disk.trd");
  auto side = [](const std::vector<uint8_t>& bytes, int cylinder, int head) {
    const size_t start = (cylinder * 2 + head) * TrdSide;
    return std::vector<uint8_t>(bytes.begin() + start, bytes.begin() + start + TrdSide);
  };
  for (int cylinder : {0, 1, 2, 4, 5}) {
    EXPECT_EQ(side(fast.image, cylinder, 0), side(disk, cylinder, 0)) << cylinder;
    EXPECT_EQ(side(fast.image, cylinder, 1), side(disk, cylinder, 1)) << cylinder;
  }
  // Sector 5 of cylinder 3 was read when the key came: it and the sectors
  // read before it hold their data, the rest of the cylinder zeros.
  const std::vector<uint8_t> cut = side(fast.image, 3, 0);
  int read = 0;
  for (int sector = 1; sector <= 16; ++sector) {
    const size_t at = (sector - 1) * 256;
    const std::vector<uint8_t> bytes(cut.begin() + at, cut.begin() + at + 256);
    const size_t from = samples::TrDosOffset(3, 0, sector);
    const std::vector<uint8_t> data(disk.begin() + from, disk.begin() + from + 256);
    if (bytes == data) {
      ++read;
    } else {
      EXPECT_EQ(bytes, std::vector<uint8_t>(256, 0)) << sector;
    }
    if (sector == 5) {
      EXPECT_EQ(bytes, data);
    }
  }
  // Those are the sectors the trace shows read on that side, one read each.
  EXPECT_EQ(read, Count(fast.trace, "READ DATA 0 3 0 "));
  EXPECT_EQ(side(fast.image, 3, 1), std::vector<uint8_t>(TrdSide, 0));
  // ESC during side 1 of cylinder 6: side 0 whole, the run ends after it.
  EXPECT_EQ(side(fast.image, 6, 0), side(disk, 6, 0));
}

INSTANTIATE_TEST_SUITE_P(Builds, FastOrderOnLinux, testing::Values(Build::Linux),
                         BuildName<testing::TestParamInfo<Build>>);

}  // namespace
}  // namespace programs
