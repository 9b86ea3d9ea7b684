// Both programs, run as a user runs them, on the emulated drive: what the screen
// shows and what the image holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "ProgramRun.h"
#include "SampleDisks.h"

namespace programs {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

constexpr size_t TrdCylinder = 2 * 16 * 256;
constexpr size_t IsdCylinder = 2 * 5 * 1024;

const std::vector<std::string> MillBanner = {
    "Brackenfold v1.15  Reading TR-DOS floppy disk",
    "Images ZX Spectrum disks in a PC floppy drive; report faults to the maintainers",
    "Free software: copy it, change it and give it away",
    std::string(74, '-'),
};

// Every case runs on both builds, the Linux programs and the DOS programs under
// dosrun, with the same expectations.
class Imaging : public testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (GetParam() == Build::Dos && !DosBuildAvailable())
      GTEST_SKIP() << "the DOS programs are not built here (a sanitizer build, or no compiler "
                      "for 16-bit x86)";
  }

  TempDir media;  // the disk images and fault scripts
  TempDir work;   // where the program runs and writes its image

  // Runs a program with a disk in drive A: (and a fault script when given).
  Outcome RunWith(const std::string& program, const std::vector<uint8_t>& disk,
                  const std::vector<std::string>& arguments, const std::string& faults = "",
                  const std::string& keys = "") {
    const std::string image = media / (program == "discmill" ? "disk.trd" : "disk.isd");
    samples::WriteFile(image, disk);
    Invocation run;
    run.program = program;
    run.build = GetParam();
    run.arguments = arguments;
    run.directory = work.Path();
    run.keys = keys;
    // The trace never replaces a file: each run gets a new one.
    std::filesystem::remove(media / "trace");
    std::filesystem::remove(media / "trace.log");
    run.environment = {{"DISC_DRIVE_A", image}, {"DISC_TRACE", media / "trace"}};
    if (!faults.empty()) {
      WriteText(media / "faults", faults);
      run.environment.push_back({"DISC_FAULTS_A", media / "faults"});
    }
    run.outputOnTerminal = true;
    if (!alsoIntoALog) {
      last = Execute(run);
      return last;
    }
    // The same run once more, its output into a log, from a copy of the
    // directory as it stands: the log must read as the screen finally stood.
    TempDir logWork;
    for (const std::string& name : work.Files()) {
      std::filesystem::copy_file(work / name, logWork / name);
    }
    Invocation logged = run;
    logged.outputOnTerminal = false;
    logged.directory = logWork.Path();
    for (auto& [name, value] : logged.environment) {
      if (name == "DISC_TRACE") value = media / "trace.log";
    }
    last = Execute(run);
    const Outcome log = Execute(logged);
    ExpectTheLogToReadAsTheScreen(log);
    EXPECT_EQ(logWork.Files(), work.Files());
    for (const std::string& name : work.Files()) {
      EXPECT_TRUE(ReadFile(logWork / name) == ReadFile(work / name)) << name;
    }
    return last;
  }

  // Standard error, its lines ending in a line feed in both builds (DOS ends
  // them in CR LF).
  std::string Errors() const {
    std::string errors;
    for (const char c : last.errors) {
      if (c != '\r') errors += c;
    }
    return errors;
  }

  // Whether RunWith also runs the program into a log and holds the log
  // against the screen.
  bool alsoIntoALog = false;

  // A log: rows ending in a line feed each, no carriage return, no control
  // sequence, only text; and those rows are the rows of the screen.
  void ExpectTheLogToReadAsTheScreen(const Outcome& log) {
    EXPECT_EQ(log.exitStatus, last.exitStatus);
    EXPECT_EQ(log.output.find_first_of("\r\x1b"), std::string::npos) << log.output;
    EXPECT_TRUE(log.output.empty() || log.output.back() == '\n');
    for (const unsigned char byte : log.output) {
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << int(byte);  // LANG=C
    }
    std::vector<std::string> rows;
    std::string row;
    for (const char c : log.output) {
      if (c != '\n') {
        row += c;
        continue;
      }
      rows.push_back(row);
      row.clear();
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    EXPECT_EQ(rows, Screen(last.output));
  }

  // What the program told the drive: the trace without the controller's answers.
  std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    for (const std::string& line : Trace()) {
      const bool answer = line.rfind("SENSE ", 0) == 0 || line.rfind("ST3", 0) == 0 ||
                          line.rfind("RESULT", 0) == 0 || line.rfind("INTERRUPT", 0) == 0;
      if (!answer) commands.push_back(line);
    }
    return commands;
  }

  std::vector<std::string> Trace() {
    const std::vector<uint8_t> bytes = ReadFile(media / "trace");
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t b : bytes) {
      if (b == '\n') {
        if (line.rfind("END ", 0) != 0) lines.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(b);
      }
    }
    return lines;
  }

  // The rows from "Drive A: is initializing..." on.
  std::vector<std::string> RunRows() {
    std::vector<std::string> rows = Screen(last.output);
    auto start = std::find_if(rows.begin(), rows.end(),
                              [](const std::string& r) { return r.rfind("Drive ", 0) == 0; });
    return std::vector<std::string>(start, rows.end());
  }

  Outcome last;
};

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t at, size_t length) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                              bytes.begin() + static_cast<long>(at + length));
}

TEST_P(Imaging, ACleanTrDosDiskBecomesAnIdenticalImageNamedAfterItsLabel) {
  const auto disk = samples::MakeTrDosDisk("ZXGAMES");
  RunWith("discmill", disk, {});
  EXPECT_EQ(last.exitStatus, 0) << last.errors;

  std::vector<std::string> screen = Screen(last.output);
  std::vector<std::string> expected = MillBanner;
  expected.insert(
      expected.end(),
      {"DISCMILL.EXE /h - for help", std::string(74, '-'), "", "Drive A: is initializing...",
       "OK, 250 kb/s (2)", "HOBETA or real TR-DOS formatted", "Disk name: [ZXGAMES] (ZXGAMES.trd)",
       "", "Dumping 80 tracks...", "", "Done."});
  EXPECT_THAT(screen, ElementsAreArray(expected));
  // Each progress line is overwritten in place by the next one.
  EXPECT_THAT(last.output, HasSubstr("Track: 0  Head:0  Sector: 1  OK             \r"
                                     "Track: 0  Head:0  Sector: 2  OK             \r"));
  EXPECT_THAT(last.output, HasSubstr("Track:79  Head:1  Sector:16  OK             \r"));

  EXPECT_THAT(work.Files(), ElementsAre("ZXGAMES.map", "ZXGAMES.trd"));
  const auto image = ReadFile(work / "ZXGAMES.trd");
  EXPECT_EQ(image.size(), 655360u);
  EXPECT_TRUE(image == disk) << "the image differs from the disk";
}

TEST_P(Imaging, ACleanIsDosDiskReadsSectorsOneToFourThenNine) {
  const auto disk = samples::MakeIsDosDisk("WORKDISK");
  RunWith("discloom", disk, {});
  EXPECT_EQ(last.exitStatus, 0) << last.errors;
  EXPECT_THAT(RunRows(), ElementsAre("Drive A: is initializing...", "OK, 250 kb/s (2)",
                                     "Disk name: [WORKDISK] (WORKDISK.isd)", "",
                                     "Dumping 80 tracks...", "", "Done."));
  EXPECT_THAT(last.output, HasSubstr("Track: 3  Head:1  Sector:1  OK             \r"
                                     "Track: 3  Head:1  Sector:2  OK             \r"
                                     "Track: 3  Head:1  Sector:3  OK             \r"
                                     "Track: 3  Head:1  Sector:4  OK             \r"
                                     "Track: 3  Head:1  Sector:9  OK             \r"
                                     "Track: 4  Head:0  Sector:1  OK"));
  const auto image = ReadFile(work / "WORKDISK.isd");
  EXPECT_EQ(image.size(), 819200u);
  EXPECT_TRUE(image == disk) << "the image differs from the disk";
}

TEST_P(Imaging, SectorsThatFailShowTheirTriesAndKeepTheirLines) {
  const auto disk = samples::MakeTrDosDisk("WORN");
  RunWith("discmill", disk, {},
          "bad 2 0 5 crc 2\n"    // reads at the third try
          "bad 7 1 12 crc\n"     // a data CRC error on every try: saved as read
          "bad 12 0 3 nodam\n"   // no data address mark: nothing arrives
          "bad 13 1 7 idcrc\n"   // a damaged ID field: nothing arrives
          "missing 20 0 16\n");  // not on the track at all
  EXPECT_EQ(last.exitStatus, 0) << last.errors;

  EXPECT_THAT(
      RunRows(),
      ElementsAre("Drive A: is initializing...", "OK, 250 kb/s (2)",
                  "HOBETA or real TR-DOS formatted", "Disk name: [WORN] (WORN.trd)", "",
                  "Dumping 80 tracks...", "Track: 7  Head:1  Sector:12  .....Bad Sector (saved)",
                  "Track:12  Head:0  Sector: 3  .....Bad Sector",
                  "Track:13  Head:1  Sector: 7  .....Bad Sector",
                  "Track:20  Head:0  Sector:16  .....Sector Not Found", "", "Done."));
  // The sector that read at the third try showed two dots, then gave way.
  EXPECT_THAT(last.output, HasSubstr("Track: 2  Head:0  Sector: 5  ..OK             \r"
                                     "Track: 2  Head:0  Sector: 6  "));

  auto image = ReadFile(work / "WORN.trd");
  ASSERT_EQ(image.size(), 655360u);
  const std::vector<uint8_t> filler(256, 0x42);
  EXPECT_EQ(Slice(image, samples::TrDosOffset(12, 0, 3), 256), filler);
  EXPECT_EQ(Slice(image, samples::TrDosOffset(13, 1, 7), 256), filler);
  EXPECT_EQ(Slice(image, samples::TrDosOffset(20, 0, 16), 256), filler);
  // Everything else, the saved sector and the one read at the third try
  // included, is the disk's own.
  auto expected = disk;
  for (auto [c, h, r] : {std::tuple{12, 0, 3}, {13, 1, 7}, {20, 0, 16}}) {
    std::fill_n(expected.begin() + static_cast<long>(samples::TrDosOffset(c, h, r)), 256, 0x42);
  }
  EXPECT_TRUE(image == expected);
}

TEST_P(Imaging, EveryFailedTryIsFollowedByAReseekOrWithTheMotorMethodAMotorCycle) {
  const auto disk = samples::MakeTrDosDisk("RESEEK");
  for (const bool motorOff : {false, true}) {
    SCOPED_TRACE(motorOff ? "with /o /r9" : "default tries");
    std::vector<std::string> arguments;
    if (motorOff) arguments = {"/o", "/r9"};
    RunWith("discmill", disk, arguments, "missing 10 1 4\n");
    ASSERT_EQ(last.exitStatus, 0) << last.errors;

    // What the controller was told between the first try and the next sector.
    const auto trace = Commands();
    auto first = std::find(trace.begin(), trace.end(), "READ DATA 4 10 0 4 1 16");
    ASSERT_NE(first, trace.end());
    std::vector<std::string> moves(first, std::find(first, trace.end(), "READ DATA 4 10 0 5 1 16"));
    const std::vector<std::string> reseek = {"SEEK 0 6", "SEEK 0 10"};
    const std::vector<std::string> motorCycle = {"DOR 0C", "DOR 1C"};
    std::vector<std::string> expected;
    const int tries = motorOff ? 9 : 5;
    for (int t = 1; t <= tries; ++t) {
      expected.push_back("READ DATA 4 10 0 4 1 16");
      const auto& move = (motorOff && (t == 4 || t == 6 || t == 8)) ? motorCycle : reseek;
      expected.insert(expected.end(), move.begin(), move.end());
    }
    // A sector that side 1 does not show is looked for once under the other
    // head number, in case the head test was misled; that look is no try.
    expected.push_back("READ DATA 4 10 1 4 1 16");
    EXPECT_THAT(moves, ElementsAreArray(expected));
    EXPECT_THAT(Screen(last.output), Contains("Track:10  Head:1  Sector: 4  " +
                                              std::string(tries, '.') + "Sector Not Found"));
    if (motorOff) {
      EXPECT_THAT(Screen(last.output), Contains("Motor off method each 4,6,8 tries is enabled"));
    }
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
  }
}

TEST_P(Imaging, ADiskWhoseSideOneCarriesHeadNumberOneIsReadAskingForIt) {
  const auto disk = samples::MakeTrDosDisk("HEADONE");
  RunWith("discmill", disk, {}, "side1-head 1\n");
  EXPECT_EQ(last.exitStatus, 0) << last.errors;
  EXPECT_THAT(Screen(last.output), Not(Contains("HOBETA or real TR-DOS formatted")));
  EXPECT_THAT(Trace(), Contains("READ DATA 4 33 1 16 1 16"));
  EXPECT_TRUE(ReadFile(work / "HEADONE.trd") == disk);
}

// One failed read of the label sector decides nothing: a CRC error shows that
// the controller found the sector (at that rate, under that head number), and
// a sector side 1 does not show under the head number the test chose is looked
// for under the other, so that one missing sector cannot lose the whole side.
TEST_P(Imaging, OneFailedReadOfTheLabelSectorDecidesNothing) {
  struct Case {
    const char* faults;
    bool headZeroNotice;
    std::vector<std::array<int, 3>> lost;  // cylinder, side, sector
  };
  const Case cases[] = {
      {"side1-head 1\nbad 0 1 9 crc 1\n", false, {}},
      {"bad 0 0 9 crc 1\n", true, {}},
      {"side1-head 1\nbad 0 0 9 crc 3\n", false, {}},
      // The test finds sector 9 of side 1 under neither number and takes side 1
      // for TR-DOS's; the first sector of that side shows otherwise.
      {"side1-head 1\nmissing 0 1 9\n", true, {{0, 1, 9}}},
  };
  const auto disk = samples::MakeTrDosDisk("ONCE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
    RunWith("discmill", disk, {}, c.faults);
    ASSERT_EQ(last.exitStatus, 0) << last.errors;
    const auto rows = RunRows();
    EXPECT_THAT(rows, Contains("OK, 250 kb/s (2)"));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "HOBETA or real TR-DOS formatted"),
              c.headZeroNotice ? 1 : 0);
    EXPECT_THAT(rows, Contains("Disk name: [ONCE] (ONCE.trd)"));
    auto expected = disk;
    for (const auto& [cylinder, side, sector] : c.lost) {
      std::fill_n(
          expected.begin() + static_cast<long>(samples::TrDosOffset(cylinder, side, sector)), 256,
          0x42);
    }
    EXPECT_TRUE(ReadFile(work / "ONCE.trd") == expected);
    EXPECT_THAT(last.errors, HasSubstr("ONCE.trd: " + std::to_string(2560 - c.lost.size()) +
                                       " of 2560 sectors read clean"));
    // The map says with which head number side 1 was read.
    const auto bytes = ReadFile(work / "ONCE.map");
    const std::string map(bytes.begin(), bytes.end());
    const std::string sideOne =
        !c.lost.empty()    ? "# Side 1 read asking for head number 1 in the sector IDs from "
                             "cylinder 0 on, where it showed its sectors so\n"
        : c.headZeroNotice ? "# Side 1 read asking for head number 0 in the sector IDs\n"
                           : "";
    if (sideOne.empty()) {
      EXPECT_THAT(map, Not(HasSubstr("# Side 1")));
    } else {
      EXPECT_THAT(map, HasSubstr(sideOne));
    }
  }
}

TEST_P(Imaging, AKeyCutsTheCylinderShortAndEscapeEndsTheRunAfterIt) {
  const auto disk = samples::MakeTrDosDisk("KEYS");
  // A space while sector 3 of side 0 of cylinder 5 is read: that sector still
  // reads, the rest of the cylinder stays zero, and cylinder 6 reads normally.
  RunWith("discmill", disk, {}, "key 5 0 3 32\n");
  EXPECT_EQ(last.exitStatus, 0) << last.errors;
  auto image = ReadFile(work / "KEYS.trd");
  ASSERT_EQ(image.size(), 655360u);
  auto expected = disk;
  std::fill(expected.begin() + static_cast<long>(samples::TrDosOffset(5, 0, 4)),
            expected.begin() + static_cast<long>(6 * TrdCylinder), 0);
  EXPECT_TRUE(image == expected);
  EXPECT_THAT(Screen(last.output), Not(Contains(HasSubstr("break pressed"))));
  EXPECT_THAT(last.output, HasSubstr("Sector: 3  OK             \rTrack: 6  Head:0  Sector: 1"));

  // ESC on side 1 of cylinder 5: the image ends with that cylinder.
  // The image and its map go together: with the map left, the next run would
  // take the next numbered pair.
  std::filesystem::remove(work / "KEYS.trd");
  std::filesystem::remove(work / "KEYS.map");
  RunWith("discmill", disk, {}, "key 5 1 9 27\n");
  EXPECT_EQ(last.exitStatus, 0) << last.errors;
  image = ReadFile(work / "KEYS.trd");
  ASSERT_EQ(image.size(), 6 * TrdCylinder);
  expected = Slice(disk, 0, 6 * TrdCylinder);
  std::fill(expected.begin() + static_cast<long>(samples::TrDosOffset(5, 1, 10)), expected.end(),
            0);
  EXPECT_TRUE(image == expected);
  const auto rows = RunRows();
  EXPECT_EQ(rows[rows.size() - 1], "Done.");
  EXPECT_EQ(rows[rows.size() - 3], "... break pressed");
}

TEST_P(Imaging, TestModeReadsFromCylinderEightyAndWritesNothing) {
  const auto disk = samples::MakeTrDosDisk("TESTED", 86);
  RunWith("discmill", disk, {"/t", "/d"});
  EXPECT_EQ(last.exitStatus, 0) << last.errors;
  EXPECT_THAT(RunRows(), ElementsAre("Drive A: is initializing...", "OK, 250 kb/s (2)",
                                     "HOBETA or real TR-DOS formatted", "",
                                     "TEST [80..85] TRACKS MODE", "", "Done."));
  EXPECT_THAT(last.output, HasSubstr("Track:80  Head:0  Sector: 1  OK"));
  EXPECT_THAT(last.output, HasSubstr("Track:84  Head:1  Sector:16  OK"));
  EXPECT_THAT(last.output, Not(HasSubstr("Track:85")));
  EXPECT_TRUE(work.Files().empty());

  // The DOS programs take any /t, and a digit out of the table reads nothing
  // (on Linux such a key is refused).
  if (GetParam() == Build::Linux) return;
  RunWith("discloom", samples::MakeIsDosDisk("T", 86), {"/t9"});
  EXPECT_EQ(last.exitStatus, 0) << last.errors;
  EXPECT_THAT(RunRows(), ElementsAre("Drive A: is initializing...", "OK, 250 kb/s (2)", "",
                                     "TEST [80..80] TRACKS MODE", "", "Done."));
  EXPECT_THAT(last.output, Not(HasSubstr("Track:")));
  EXPECT_TRUE(work.Files().empty());
}

TEST_P(Imaging, MoreCylindersAndFewerTriesComeFromTheOptions) {
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    size_t bytes;
  };
  const Case cases[] = {
      {"discmill", {"/m5"}, 696320}, {"discmill", {"/m"}, 696320},  {"discmill", {"/m7"}, 712704},
      {"discloom", {"/m"}, 849920},  {"discloom", {"/m1"}, 829440},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments[0]);
    const bool mill = std::string(c.program) == "discmill";
    const auto disk =
        mill ? samples::MakeTrDosDisk("LONG", 87) : samples::MakeIsDosDisk("LONG", 87);
    RunWith(c.program, disk, c.arguments);
    EXPECT_EQ(last.exitStatus, 0) << last.errors;
    const auto image = ReadFile(work / (mill ? "LONG.trd" : "LONG.isd"));
    EXPECT_EQ(image.size(), c.bytes);
    EXPECT_TRUE(image == Slice(disk, 0, c.bytes));
    std::filesystem::remove(work / (mill ? "LONG.trd" : "LONG.isd"));
    std::filesystem::remove(work / "LONG.map");
  }

  // /r2 means three tries on DOS; on Linux it is refused, and -r 3 means three.
  RunWith("discloom", samples::MakeIsDosDisk("TRIES"),
          GetParam() == Build::Dos ? std::vector<std::string>{"/r2"}
                                   : std::vector<std::string>{"-r", "3"},
          "missing 1 0 4\n");
  EXPECT_THAT(Screen(last.output), Contains("Track: 1  Head:0  Sector:4  ...Sector Not Found"));
}

TEST_P(Imaging, TheDumpShowsTheSectorAndEscapeCancelsBeforeAnyFileIsMade) {
  const auto disk = samples::MakeTrDosDisk("DUMPED");
  RunWith("discmill", disk, {"/d"}, "", "\x1b");
  EXPECT_EQ(last.exitStatus, 0) << last.errors;
  const auto rows = RunRows();
  // The catalogue's first entry: "boot    B" and its numbers.
  EXPECT_THAT(rows,
              Contains("  62 6F 6F 74 20 20 20 20 42 1C 00 1C 00 01 00 01  boot    B......."));
  EXPECT_THAT(rows, Contains("ESC - cancel, any key - continue"));
  EXPECT_EQ(rows.back(), "Canceled.");
  EXPECT_TRUE(work.Files().empty());
  // The drive is recalibrated and stopped.
  const auto trace = Commands();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[trace.size() - 2], "RECALIBRATE 0");
  EXPECT_EQ(trace.back(), "DOR 0C");

  // Any other key lets the run go on; /d9 shows the label sector.
  RunWith("discmill", disk, {"a:", "/d9"}, "", "x");
  EXPECT_EQ(last.exitStatus, 0) << last.errors;
  EXPECT_THAT(RunRows(),
              Contains("  20 20 20 00 00 44 55 4D 50 45 44 20 20 00 00 00     ..DUMPED  ..."));
  EXPECT_TRUE(ReadFile(work / "DUMPED.trd") == disk);

  // discloom shows the first quarter of its 1024-byte sectors; a sector the
  // track does not have shows what the label read left in the buffer.
  RunWith("discloom", samples::MakeIsDosDisk("DUMPED"), {"/d5"}, "", " ");
  EXPECT_EQ(last.exitStatus, 0) << last.errors;
  const auto loomRows = RunRows();
  const auto top = std::find(loomRows.begin(), loomRows.end(), std::string(74, '-'));
  ASSERT_LT(top + 17, loomRows.end());
  EXPECT_EQ(top[1], "  00 00 44 55 4D 50 45 44 20 20 00 00 00 00 00 00  ..DUMPED  ......");
  EXPECT_EQ(top[17], std::string(74, '-'));
  EXPECT_THAT(Trace(), Contains("READ DATA 0 0 0 5 3 9"));
}

TEST_P(Imaging, TheLabelNamesTheImageWithoutSpacesAndControlCodesAsDigits) {
  const auto disk = samples::MakeTrDosDisk(std::string("MY D\x01SK", 7));
  RunWith("discmill", disk, {});
  EXPECT_EQ(last.exitStatus, 0) << last.errors;
  EXPECT_THAT(Screen(last.output), Contains("Disk name: [MYD.SK] (MYD1SK.trd)"));
  EXPECT_THAT(work.Files(), ElementsAre("MYD1SK.map", "MYD1SK.trd"));

  // A label of spaces names the image with the default name.
  RunWith("discloom", samples::MakeIsDosDisk("        "), {});
  EXPECT_THAT(Screen(last.output), Contains("Disk name: [] (_isdos.isd)"));
  EXPECT_EQ(ReadFile(work / "_isdos.isd").size(), 819200u);
}

TEST_P(Imaging, AnExistingFileIsNeverReplaced) {
  const auto disk = samples::MakeTrDosDisk("ZXGAMES");
  WriteText(work / "ZXGAMES.trd", "an older image");
  WriteText(work / "mine", "my own file");
  RunWith("discmill", disk, {});
  EXPECT_THAT(Screen(last.output), Contains("Disk name: [ZXGAMES] (ZXGAM001.trd)"));
  RunWith("discmill", disk, {"a:", "mine"});
  EXPECT_THAT(Screen(last.output), Contains("Disk name: [ZXGAMES] (mine0001)"));
  EXPECT_THAT(work.Files(), ElementsAre("ZXGAM001.map", "ZXGAM001.trd", "ZXGAMES.trd", "mine",
                                        "mine0001", "mine0001.map"));
  const auto older = ReadFile(work / "ZXGAMES.trd");
  EXPECT_EQ(std::string(older.begin(), older.end()), "an older image");
  const auto own = ReadFile(work / "mine");
  EXPECT_EQ(std::string(own.begin(), own.end()), "my own file");
  EXPECT_TRUE(ReadFile(work / "mine0001") == disk);

  // The default name typed in, in whatever case, names the image after the label.
  RunWith("discloom", samples::MakeIsDosDisk("WORKDISK"), {"a:", "_ISDOS.ISD"});
  EXPECT_THAT(Screen(last.output), Contains("Disk name: [WORKDISK] (WORKDISK.isd)"));
}

TEST_P(Imaging, RunsThatCannotStartSayWhyStopTheDriveAndLeaveNoImage) {
  struct Case {
    const char* program;
    const char* faults;
    std::vector<std::string> rows;
    std::vector<std::string> lastCommands;  // the drive recalibrated (if it can be) and stopped
  };
  const Case cases[] = {
      {"discmill",
       "no-controller\n",
       {"Drive A: is initializing...", "FDC init error [Time Out]"},
       {"DOR 1C", "DOR 0C"}},
      {"discloom",
       "no-controller\n",
       {"Drive A: is initializing...", "FDC init error [Time Out]"},
       {"DOR 1C", "DOR 0C"}},
      {"discmill",
       "missing 0 0 9\n",
       {"Drive A: is initializing...", "OK, 250 kb/s (2)", "HOBETA or real TR-DOS formatted",
        "9th sector read error [Sector Not Found]"},
       {"RECALIBRATE 0", "DOR 0C"}},
      // A CRC error shows the rate is right: the label read says what went wrong.
      {"discloom",
       "bad 0 0 1 idcrc\n",
       {"Drive A: is initializing...", "OK, 250 kb/s (2)", "1st sector read error [Bad Sector]"},
       {"RECALIBRATE 0", "DOR 0C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.faults);
    const bool mill = std::string(c.program) == "discmill";
    RunWith(c.program, mill ? samples::MakeTrDosDisk("X") : samples::MakeIsDosDisk("X"), {},
            c.faults);
    EXPECT_EQ(last.exitStatus, 1) << last.errors;
    EXPECT_THAT(RunRows(), ElementsAreArray(c.rows));
    EXPECT_TRUE(work.Files().empty());
    const auto trace = Commands();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(trace.end() - 2, trace.end()),
                ElementsAreArray(c.lastCommands));
  }
}

// A label sector that no try reads loses the disk's name, not the disk: with
// a name typed, the disk is imaged and the label sector is one more bad
// sector in the image, the map and the summary. Found at no rate (its ID is
// gone), the disk's rate comes from the IDs of the other sectors.
TEST_P(Imaging, ADiskWhoseLabelSectorIsDeadIsImagedUnderATypedName) {
  const struct {
    const char* program;
    const char* faults;
    const char* failure;
    std::string errorLine;
    size_t labelAt;
    size_t sectorBytes;
    const char* summary;
  } cases[] = {
      {"discmill", "missing 0 0 9\n", "Sector Not Found",
       "9th sector read error [Sector Not Found]", samples::TrDosOffset(0, 0, 9), 256,
       "mine.trd: 2559 of 2560 sectors read clean, 1 lost; map in mine.map\n"},
      {"discmill", "bad 0 0 9 nodam\n", "Bad Sector", "9th sector read error [Bad Sector]",
       samples::TrDosOffset(0, 0, 9), 256,
       "mine.trd: 2559 of 2560 sectors read clean, 1 lost; map in mine.map\n"},
      {"discloom", "missing 0 0 1\n", "Sector Not Found",
       "1st sector read error [Sector Not Found]", samples::IsDosOffset(0, 0, 1), 1024,
       "mine.isd: 799 of 800 sectors read clean, 1 lost; map in mine.map\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.faults);
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
    const bool mill = std::string(c.program) == "discmill";
    const auto disk = mill ? samples::MakeTrDosDisk("DEAD") : samples::MakeIsDosDisk("DEAD");
    const std::string name = mill ? "mine.trd" : "mine.isd";

    // No name: nothing to call the image, and a line that says how to give one.
    RunWith(c.program, disk, {}, c.faults);
    EXPECT_EQ(last.exitStatus, 1);
    EXPECT_EQ(RunRows().back(), c.errorLine);
    EXPECT_THAT(Errors(), HasSubstr(std::string(c.program) +
                                    ": the label sector cannot be read, so the disk "
                                    "gives the image no name; with a name typed "
                                    "for it the disk is imaged all the same: " +
                                    c.program + " a: NAME" + (mill ? ".trd" : ".isd") + "\n"));
    EXPECT_TRUE(work.Files().empty());

    RunWith(c.program, disk, {"a:", name}, c.faults);
    EXPECT_EQ(last.exitStatus, 0) << Errors();
    const auto rows = RunRows();
    EXPECT_EQ(rows[1], "OK, 250 kb/s (2)");
    EXPECT_THAT(rows, Contains(c.errorLine));
    EXPECT_THAT(rows, Contains("Disk name: the label could not be read (" + name + ")"));
    EXPECT_THAT(rows, Contains(testing::MatchesRegex(
                          std::string("Track: 0  Head:0  Sector: ?[19]  \\.+") + c.failure)));
    EXPECT_EQ(rows.back(), "Done.");
    EXPECT_THAT(work.Files(), testing::UnorderedElementsAre("mine.map", name));

    // The image: the disk, with the filler in the label sector.
    auto expected = disk;
    std::fill(expected.begin() + static_cast<long>(c.labelAt),
              expected.begin() + static_cast<long>(c.labelAt + c.sectorBytes), 0x42);
    EXPECT_TRUE(ReadFile(work / name) == expected);
    // The map: that one sector not read cleanly, and the label not known.
    const auto mapBytes = ReadFile(work / "mine.map");
    const std::string map(mapBytes.begin(), mapBytes.end());
    EXPECT_THAT(map, HasSubstr("\n# Disk label: [], data rate 250 kb/s (2); the label sector "
                               "could not be read\n"));
    char blocks[200];
    if (c.labelAt == 0) {
      std::snprintf(blocks, sizeof blocks, "\n0x00000000  0x%08zX  -\n0x%08zX  ", c.sectorBytes,
                    c.sectorBytes);
    } else {
      std::snprintf(blocks, sizeof blocks, "\n0x00000000  0x%08zX  +\n0x%08zX  0x%08zX  -\n",
                    c.labelAt, c.labelAt, c.sectorBytes);
    }
    EXPECT_THAT(map, HasSubstr(blocks));
    // The summary: one sector lost, which is the disk information of TR-DOS.
    EXPECT_THAT(Errors(), HasSubstr(std::string(c.program) + ": " + c.summary));
    if (mill) {
      EXPECT_THAT(Errors(),
                  HasSubstr("discmill: the disk information (sector 9 of cylinder 0 side 0) did "
                            "not read clean"));
    }
    EXPECT_THAT(Errors(), Not(HasSubstr("gives the image no name")));

    // A pass over that image while the label sector is still dead: the disk is
    // told by the clean sectors read back from all over it, and the pass goes
    // on, the label sector lost as before.
    const auto image = ReadFile(work / name);
    RunWith(c.program, disk, {"a:", name, "/u"}, c.faults);
    EXPECT_EQ(last.exitStatus, 0) << Errors();
    EXPECT_TRUE(ReadFile(work / name) == image);
    EXPECT_THAT(Errors(), HasSubstr("pass 2 read 0 of 1 sector it tried"));
    // Once the label sector reads again, a pass makes the image whole.
    RunWith(c.program, disk, {"a:", name, "/u"});
    EXPECT_EQ(last.exitStatus, 0) << Errors();
    EXPECT_TRUE(ReadFile(work / name) == disk);
    const auto whole = ReadFile(work / "mine.map");
    std::snprintf(blocks, sizeof blocks, "\n0x00000000  0x%08zX  +\n", disk.size());
    EXPECT_THAT(std::string(whole.begin(), whole.end()), HasSubstr(blocks));
  }
}

TEST_P(Imaging, AnImageNameWithAWildcardIsRefusedBeforeTheDriveStarts) {
  // With names of the pattern present, as a search for a free name would meet them.
  WriteText(work / "a1", "mine");
  WriteText(work / "disk1.trd", "mine too");
  for (const char* name : {"a*", "disk?.trd", "*"}) {
    SCOPED_TRACE(name);
    RunWith("discmill", samples::MakeTrDosDisk("X"), {"a:", name});
    EXPECT_EQ(last.exitStatus, 1) << last.errors;
    const std::vector<std::string> rows = Screen(last.output);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "Image name " + std::string(name) + ": a file name cannot hold * or ?");
    EXPECT_THAT(Commands(), Not(Contains(HasSubstr("READ"))));
    EXPECT_THAT(work.Files(), ElementsAre("a1", "disk1.trd"));
  }
}

TEST_P(Imaging, ADiskAtAnotherDataRateIsFoundByTheProbe) {
  const auto disk = samples::MakeIsDosDisk("FAST");
  RunWith("discloom", disk, {}, "rate 500\n");
  EXPECT_EQ(last.exitStatus, 0) << last.errors;
  EXPECT_THAT(RunRows(), Contains("OK, 500 kb/s (0)"));
  EXPECT_TRUE(ReadFile(work / "FAST.isd") == disk);
}

// As on a real PC, whose controller never hears that a drive is empty: every
// read waits for an index pulse that never comes, until the driver gives up.
TEST_P(Imaging, NoDiskInTheDriveEndsAtTheLabelWithATimeOut) {
  Invocation run;
  run.program = "discmill";
  run.build = GetParam();
  run.directory = work.Path();
  run.environment = {{"DISC_DRIVE_A", "empty"}};
  last = Execute(run);
  EXPECT_EQ(last.exitStatus, 1) << last.errors;
  EXPECT_THAT(RunRows(), ElementsAre("Drive A: is initializing...", "OK, Unexpected format",
                                     "9th sector read error [Time Out]"));
}

TEST_P(Imaging, AFileErrorStopsTheRunAtOnceKeepingWhatWasWritten) {
  const auto disk = samples::MakeTrDosDisk("FULL");
  Invocation run;
  run.program = "discmill";
  run.build = GetParam();
  run.directory = work.Path();
  const std::string image = media / "disk.trd";
  samples::WriteFile(image, disk);
  run.environment = {{"DISC_DRIVE_A", image}};
  run.fileSizeLimit = 10 * 4096 + 1000;  // the disk fills up inside the eleventh side
  last = Execute(run);
  EXPECT_EQ(last.exitStatus, 101) << last.errors;
  EXPECT_EQ(Screen(last.output).back(), "Runtime error 101 at BlockWrite.");
  const auto written = ReadFile(work / "FULL.trd");
  ASSERT_EQ(written.size(), 10u * 4096 + 1000);
  EXPECT_TRUE(written == Slice(disk, 0, written.size()));

  RunWith("discloom", samples::MakeIsDosDisk("X"), {"a:", "nowhere/disk.isd"});
  EXPECT_EQ(last.exitStatus, 3) << last.errors;
  EXPECT_THAT(Screen(last.output), Contains("Disk name: [X] (nowhere/disk.isd)"));
  EXPECT_EQ(Screen(last.output).back(), "Runtime error 003 at CreateFile.");
}

// A log reads as the screen finally stood, for every kind of screen: the
// progress line overwritten in place, the lines failing sectors keep, the
// dump with its prompt, an error that ends the run.
TEST_P(Imaging, ALogReadsAsTheScreenFinallyStood) {
  struct Case {
    const char* title;
    const char* program;
    std::vector<std::string> arguments;
    const char* faults;
    const char* keys;
    int status;
  };
  const Case cases[] = {
      // ESC as the last sector of cylinder 1 is read: two cylinders of progress.
      {"progress", "discmill", {}, "key 1 1 16 27\n", "", 0},
      {"kept lines",
       "discmill",
       {GetParam() == Build::Dos ? "/r2" : "-r3"},
       "bad 0 1 5 crc 1\nbad 1 0 12 crc\nbad 1 1 3 nodam\nmissing 2 0 16\nkey 2 1 16 27\n",
       "",
       0},
      {"the dump", "discloom", {"/d3"}, "bad 0 0 9 crc\nkey 1 1 9 27\n", "x", 0},
      {"an error", "discmill", {}, "missing 0 0 9\n", "", 1},
  };
  alsoIntoALog = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const bool mill = std::string(c.program) == "discmill";
    RunWith(c.program, mill ? samples::MakeTrDosDisk("LOGGED") : samples::MakeIsDosDisk("LOGGED"),
            c.arguments, c.faults, c.keys);
    EXPECT_EQ(last.exitStatus, c.status) << last.errors;
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, Imaging, testing::Values(Build::Linux, Build::Dos),
                         BuildName<testing::TestParamInfo<Build>>);

}  // namespace
}  // namespace programs
