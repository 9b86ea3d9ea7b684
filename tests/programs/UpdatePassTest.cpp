// A worn disk recovered over several runs: /u reads again, into the same image,
// only what the map beside it lists as not read cleanly, never makes a sector
// worse, never merges two different disks, and leaves a whole, true map at
// every moment; the tries of a sector that never reads clean are combined byte
// by byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "MapText.h"
#include "ProgramRun.h"
#include "SampleDisks.h"

namespace programs {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::UnorderedElementsAre;

struct Format {
  const char* program;
  const char* extension;
  int sectors;  // a side
  size_t sectorBytes;
  int labelSector;
  int Slot(int sector) const { return sectors == 16 ? sector - 1 : (sector == 9 ? 4 : sector - 1); }
  size_t Index(int cylinder, int side, int sector) const {
    return static_cast<size_t>((cylinder * 2 + side) * sectors + Slot(sector));
  }
  int Sector(size_t index) const {
    const int slot = static_cast<int>(index % static_cast<size_t>(sectors));
    return sectors == 16 ? slot + 1 : (slot == 4 ? 9 : slot + 1);
  }
  std::vector<uint8_t> Disk(const std::string& label) const {
    return sectors == 16 ? samples::MakeTrDosDisk(label) : samples::MakeIsDosDisk(label);
  }
};

const Format TrDos = {"discmill", ".trd", 16, 256, 9};
const Format IsDos = {"discloom", ".isd", 5, 1024, 1};

// A map read strictly, as ddrescue reads one: false when it is no whole map.
struct MapFile {
  std::vector<std::string> comments;
  char currentStatus = 0;
  int pass = 0;
  std::string statuses;  // one character a sector
  bool whole = false;
};

MapFile ReadMap(const std::string& path, size_t sectorBytes) {
  const map_text::Map map = map_text::ReadMapFile(path);
  const uint32_t bytes = static_cast<uint32_t>(sectorBytes);
  return {map.comments, map.currentStatus, map.pass, map.Statuses(bytes),
          map.Whole() && map.InSectors(bytes) && !map.blocks.empty()};
}

// The sectors the controller was asked to read, as "C S R", without the reads
// of the label sector that every run makes at its start (on both sides: the
// probes, the label, discmill's test of side 1's head number).
std::vector<std::string> SectorsRead(const std::string& traceFile, const Format& format) {
  const auto bytes = ReadFile(traceFile);
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> read;
  std::string line;
  while (std::getline(text, line)) {
    if (line.rfind("READ DATA ", 0) != 0) continue;
    int unit = 0, c = 0, h = 0, r = 0;
    std::sscanf(line.c_str(), "READ DATA %d %d %d %d", &unit, &c, &h, &r);
    if (read.empty() && c == 0 && r == format.labelSector) continue;
    read.push_back(std::to_string(c) + " " + std::to_string((unit >> 2) & 1) + " " +
                   std::to_string(r));
  }
  return read;
}

// The reads of a pass over an image: first the read-back of sectors the map
// before it had as clean ("+" in `before`, one character a sector), which
// shows that the disk is the image's, then the pass's own.
struct PassReads {
  std::vector<std::string> readBack;
  std::vector<std::string> pass;
};

PassReads SplitReads(const std::vector<std::string>& read, const std::string& before,
                     const Format& format) {
  PassReads split;
  for (const std::string& place : read) {
    int c = 0, h = 0, r = 0;
    std::sscanf(place.c_str(), "%d %d %d", &c, &h, &r);
    const size_t index = format.Index(c, h, r);
    const bool clean = index < before.size() && before[index] == '+';
    (split.pass.empty() && clean ? split.readBack : split.pass).push_back(place);
  }
  return split;
}

bool HaveDdrescuelog() { return std::system("command -v ddrescuelog >/dev/null 2>&1") == 0; }
bool HaveDdrescue() { return std::system("command -v ddrescue >/dev/null 2>&1") == 0; }

// "CRC-32 ..., SHA-1 ...", as the summary gave them for the image.
std::string SummaryChecksums(const std::string& errors) {
  std::smatch found;
  if (!std::regex_search(errors, found,
                         std::regex(R"(: (CRC-32 [0-9a-f]{8}, SHA-1 [0-9a-f]{40}))")))
    return "(no checksums)";
  return found[1];
}

int DdrescuelogDone(const std::string& map) {
  const int status = std::system(("ddrescuelog -D '" + map + "' >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class UpdatePass : public testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (GetParam() == Build::Dos && !DosBuildAvailable())
      GTEST_SKIP() << "the DOS programs are not built here";
  }

  TempDir media;
  TempDir work;

  // A run in the work directory with a disk (and its faults) in drive A:, or
  // B: with `drive` 1; the controller's commands go to media/trace.
  Outcome Run(const Format& format, const std::vector<uint8_t>& disk, const std::string& faults,
              const std::vector<std::string>& arguments, int drive = 0) {
    return Execute(Prepare(format, disk, faults, arguments, drive));
  }
  Invocation Prepare(const Format& format, const std::vector<uint8_t>& disk,
                     const std::string& faults, const std::vector<std::string>& arguments,
                     int drive = 0) {
    const std::string letter = drive == 0 ? "A" : "B";
    const std::string diskFile = media / ("disk" + letter + format.extension);
    samples::WriteFile(diskFile, disk);
    std::filesystem::remove(media / "trace");
    Invocation run;
    run.program = format.program;
    run.build = GetParam();
    run.arguments = arguments;
    run.directory = work.Path();
    run.environment = {{"DISC_DRIVE_" + letter, diskFile}, {"DISC_TRACE", media / "trace"}};
    if (!faults.empty()) {
      WriteText(media / ("faults" + letter), faults);
      run.environment.push_back({"DISC_FAULTS_" + letter, media / ("faults" + letter)});
    }
    for (const auto& setting : settings) run.environment.push_back(setting);
    return run;
  }
  // The work directory afresh, empty.
  void Clear() {
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
  }
  std::vector<std::pair<std::string, std::string>> settings;  // more of the environment
};

// The cases that the DOS programs, slower to run, go through as well.
class UpdatePassInBothBuilds : public UpdatePass {};

// Pass 1 leaves "-" and "?"; pass 2, the faults gone, reads exactly those
// sectors and no other, and the image is then the disk.
TEST_P(UpdatePassInBothBuilds, ReadsAgainExactlyWhatTheMapListsAndCompletesTheImage) {
  for (const Format* format : {&TrDos, &IsDos}) {
    SCOPED_TRACE(format->program);
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
    const std::string image = std::string("WORN") + format->extension;
    const auto disk = format->Disk("WORN");
    // A sector saved with a CRC error, one lost, and a key that cuts cylinder
    // 10 short after its side 0 sector 3.
    const Outcome first = Run(*format, disk, "bad 3 0 2 crc\nbad 7 1 4 nodam\nkey 10 0 3 32\n", {});
    ASSERT_EQ(first.exitStatus, 0) << first.errors;
    const MapFile before = ReadMap(work / "WORN.map", format->sectorBytes);
    ASSERT_TRUE(before.whole);
    std::set<std::string> missing;
    for (size_t i = 0; i < before.statuses.size(); ++i) {
      if (before.statuses[i] == '+') continue;
      const size_t side = i / static_cast<size_t>(format->sectors);
      missing.insert(std::to_string(side / 2) + " " + std::to_string(side % 2) + " " +
                     std::to_string(format->Sector(i)));
    }
    EXPECT_THAT(missing, Contains("3 0 2"));
    EXPECT_THAT(missing, Contains("7 1 4"));
    EXPECT_THAT(missing, Contains("10 1 1"));
    EXPECT_NE(before.statuses.find('?'), std::string::npos);

    const Outcome second = Run(*format, disk, "", {"/u"});
    ASSERT_EQ(second.exitStatus, 0) << second.errors;
    const PassReads reads =
        SplitReads(SectorsRead(media / "trace", *format), before.statuses, *format);
    const std::vector<std::string>& read = reads.pass;
    EXPECT_EQ(std::set<std::string>(read.begin(), read.end()), missing);
    EXPECT_EQ(read.size(), missing.size()) << "each read once, clean";
    // Before it, clean sectors from all over the disk, on both sides, read back:
    // one a side of every eighth cylinder.
    EXPECT_EQ(reads.readBack.size(), 20u);
    std::set<std::string> bands;
    for (const std::string& place : reads.readBack) {
      int c = 0, h = 0;
      std::sscanf(place.c_str(), "%d %d", &c, &h);
      bands.insert(std::to_string(c / 8) + " " + std::to_string(h));
    }
    EXPECT_EQ(bands.size(), 20u);
    EXPECT_THAT(Screen(second.output),
                Contains("Reading again the " + std::to_string(missing.size()) +
                         " sectors the map does not have as read clean..."));
    EXPECT_TRUE(ReadFile(work / image) == disk) << "the image is not the disk";
    const MapFile after = ReadMap(work / "WORN.map", format->sectorBytes);
    ASSERT_TRUE(after.whole);
    EXPECT_EQ(after.statuses, std::string(before.statuses.size(), '+'));
    EXPECT_EQ(after.pass, 2);
    EXPECT_EQ(after.currentStatus, '+');
    const std::string total = std::to_string(before.statuses.size());
    EXPECT_THAT(
        second.errors,
        HasSubstr(std::string(format->program) + ": " + image + ": pass 2 read " +
                  std::to_string(missing.size()) + " of " + std::to_string(missing.size()) +
                  " sectors it tried; " + total + " of " + total + " now clean; map in WORN.map"));
    // The run that made the image is still what the heading describes.
    EXPECT_THAT(after.comments, Contains("# Command line: (no parameters)"));
    EXPECT_THAT(after.comments,
                Contains("# Pass 2: drive A:, command line: /u; 5 tries a sector; " +
                         std::to_string(missing.size()) + " sectors tried, " +
                         std::to_string(missing.size()) + " read clean"));
    EXPECT_THAT(work.Files(), UnorderedElementsAre("WORN.map", image));
    if (HaveDdrescuelog()) {
      EXPECT_EQ(DdrescuelogDone(work / "WORN.map"), 0);
    }

    // Nothing left to do: said so, and neither file changes, the map's pass
    // count included.
    const auto mapBefore = ReadFile(work / "WORN.map");
    const Outcome third = Run(*format, disk, "", {"/u"});
    EXPECT_EQ(third.exitStatus, 0) << third.errors;
    EXPECT_THAT(third.errors, HasSubstr(": " + image + ": every one of its " + total +
                                        " sectors is read clean already; nothing to do"));
    EXPECT_THAT(SectorsRead(media / "trace", *format), IsEmpty());
    EXPECT_TRUE(ReadFile(work / "WORN.map") == mapBefore);
    EXPECT_TRUE(ReadFile(work / image) == disk);
    if (GetParam() == Build::Dos) break;  // one format is enough for the slower build
  }
}

// Pass 1 on drive A:, pass 2 with another copy of the disk in drive B:, whose
// own worn spots lie where A: read clean: the image takes the best of both.
TEST_P(UpdatePass, MergesTheReadsOfTwoCopiesInTwoDrives) {
  const auto disk = TrDos.Disk("TWICE");
  ASSERT_EQ(Run(TrDos, disk, "bad 5 0 3 nodam\nbad 5 1 9 idcrc\nbad 40 0 16 crc\n", {}).exitStatus,
            0);
  const std::string before = ReadMap(work / "TWICE.map", 256).statuses;
  const Outcome second = Run(TrDos, disk, "bad 6 0 3 nodam\nbad 40 0 16 nodam\n",
                             {"b:", "TWICE.trd", "/u", "/r9", "/o"}, 1);
  ASSERT_EQ(second.exitStatus, 0) << second.errors;
  std::vector<std::string> expectedReads = {"5 0 3", "5 1 9"};
  expectedReads.insert(expectedReads.end(), 9, "40 0 16");
  EXPECT_EQ(SplitReads(SectorsRead(media / "trace", TrDos), before, TrDos).pass, expectedReads);
  EXPECT_THAT(second.errors, HasSubstr("discmill: TWICE.trd: pass 2 read 2 of 3 sectors it tried; "
                                       "2559 of 2560 now clean, 1 saved with a CRC error; map in "
                                       "TWICE.map"));
  auto expected = disk;
  const auto image = ReadFile(work / "TWICE.trd");
  EXPECT_TRUE(image == expected) << "drive A:'s CRC read of 40 0 16 stays in the image";
  const MapFile map = ReadMap(work / "TWICE.map", 256);
  EXPECT_THAT(map.comments, Contains(HasSubstr("# Pass 2: drive B:, command line: b: TWICE.trd /u "
                                               "/r9 /o; 9 tries a sector, with motor cycles;")));
  EXPECT_THAT(map.comments, Contains(HasSubstr("#  40 0 16  block 1295: Bad Sector; 9 tries; the "
                                               "data saved before kept;")));
}

// ESC ended the first pass: the second reads the rest of the disk, and none of
// the cylinders the first one read whole.
TEST_P(UpdatePass, FinishesARunThatEscapeEnded) {
  const auto disk = TrDos.Disk("HALF");
  const Outcome first = Run(TrDos, disk, "key 6 1 9 27\n", {});
  ASSERT_EQ(first.exitStatus, 0) << first.errors;
  ASSERT_EQ(ReadFile(work / "HALF.trd").size(), 7u * 8192);
  const std::string before = ReadMap(work / "HALF.map", 256).statuses;
  const Outcome second = Run(TrDos, disk, "", {"/u"});
  ASSERT_EQ(second.exitStatus, 0) << second.errors;
  const PassReads reads = SplitReads(SectorsRead(media / "trace", TrDos), before, TrDos);
  // Only the cylinders in the image have clean sectors to read back.
  EXPECT_EQ(reads.readBack.size(), 2u);
  const auto& read = reads.pass;
  ASSERT_FALSE(read.empty());
  EXPECT_EQ(read.front(), "6 1 10");
  EXPECT_EQ(read.size(), 7u + 73u * 32u);
  EXPECT_TRUE(ReadFile(work / "HALF.trd") == disk);
  EXPECT_EQ(ReadMap(work / "HALF.map", 256).statuses, std::string(2560, '+'));

  // /m takes the image to two more cylinders, read whole; the next pass goes
  // over all 82.
  // The same disk, formatted to 82 cylinders after it was written.
  auto longer = disk;
  const auto wider = samples::MakeTrDosDisk("HALF", 82);
  longer.insert(longer.end(), wider.begin() + static_cast<long>(disk.size()), wider.end());
  const Outcome third = Run(TrDos, longer, "", {"/u", "/m2"});
  ASSERT_EQ(third.exitStatus, 0) << third.errors;
  EXPECT_EQ(
      SplitReads(SectorsRead(media / "trace", TrDos), std::string(2560, '+'), TrDos).pass.size(),
      64u);
  EXPECT_TRUE(ReadFile(work / "HALF.trd") == longer);
  EXPECT_EQ(ReadMap(work / "HALF.map", 256).statuses, std::string(82 * 32, '+'));
  const Outcome fourth = Run(TrDos, longer, "bad 81 1 16 nodam\n", {"/u"});
  EXPECT_EQ(fourth.exitStatus, 0) << fourth.errors;
  EXPECT_THAT(fourth.errors, HasSubstr("every one of its 2624 sectors is read clean already"));
}

// What /u refuses, each before a byte of either file changes: another disk in
// the drive, a map that is not ours, cut short, of another format, missing or
// no file at all, a missing image, the two empty files of a run stopped at
// once, the new map alone that a stop on DOS leaves; and the settings it
// cannot go with, before the drive is touched.
TEST_P(UpdatePassInBothBuilds, RefusesAnotherDiskOrAMapItDidNotWriteAndChangesNothing) {
  const auto disk = TrDos.Disk("MINE");
  ASSERT_EQ(Run(TrDos, disk, "bad 2 0 2 nodam\n", {}).exitStatus, 0);
  const auto goodMap = ReadFile(work / "MINE.map");
  const auto goodImage = ReadFile(work / "MINE.trd");
  const std::string mapText(goodMap.begin(), goodMap.end());

  auto otherSector = disk;
  otherSector[samples::TrDosOffset(0, 0, 9) + 3] ^= 0x55;  // outside the label
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = mapText;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // The line after the heading of the blocks: the current position, status and pass.
  const size_t statusLine = mapText.find('\n', mapText.find("current_pass")) + 1;
  const std::string passOne =
      mapText.substr(statusLine, mapText.find('\n', statusLine) - statusLine);
  const std::string ddrescueMap =
      "# Mapfile. Created by GNU ddrescue version 1.27\n"
      "# Command line: ddrescue -m a.map a.trd YOURS.trd YOURS.map\n" +
      mapText.substr(statusLine);
  const std::string dir = work.Path();
  struct Case {
    const char* name;
    std::vector<uint8_t> disk;
    std::string map;  // empty: no map at all
    bool image;
    std::vector<std::string> arguments;
    int exitStatus;
    const char* message;
    std::function<void()> prepare = nullptr;  // more in the work directory
    bool linuxOnly = false;
  };
  const Case cases[] = {
      {"another label",
       TrDos.Disk("OTHER"),
       mapText,
       true,
       {"a:", "MINE.trd", "/u"},
       1,
       "discmill: the disk in drive A: is not the disk of MINE.trd: its label is [OTHER], the "
       "image's [MINE]"},
      {"the same label on another disk",
       otherSector,
       mapText,
       true,
       {"/u"},
       1,
       "discmill: the disk in drive A: is not the disk of MINE.trd: its label sector is not the "
       "one in the image"},
      {"a map of another image",
       disk,
       replaced("disk image MINE.trd", "disk image YOURS.trd"),
       true,
       {"/u"},
       1,
       "discmill: MINE.map cannot be used to update MINE.trd: it is the map of another image"},
      {"a map another program wrote",
       disk,
       replaced("Written by DISCMILL", "Written by DDRESCUE"),
       true,
       {"/u"},
       1,
       "another program wrote it"},
      {"a map of another format",
       disk,
       replaced("16 sectors of 256 bytes", "9 sectors of 512 bytes"),
       true,
       {"/u"},
       1,
       "its sides are of another format"},
      {"a map without its last line",
       disk,
       mapText.substr(0, mapText.rfind('\n', mapText.size() - 2) + 1),
       true,
       {"/u"},
       1,
       "discmill: MINE.map cannot be used to update MINE.trd: its blocks do not cover the "
       "cylinders it names"},
      {"a map cut in a line",
       disk,
       mapText.substr(0, mapText.size() - 40),
       true,
       {"/u"},
       1,
       "discmill: MINE.map cannot be used to update MINE.trd: "},
      {"a map of its header alone",
       disk,
       mapText.substr(0, mapText.find("0x")),
       true,
       {"/u"},
       1,
       "it is cut short"},
      {"no map",
       disk,
       "",
       true,
       {"/u"},
       1,
       "discmill: MINE.map cannot be used to update MINE.trd: there is no such file"},
      {"no image",
       disk,
       mapText,
       false,
       {"/u"},
       1,
       "discmill: MINE.trd: there is no such image to update"},
      {"a map that is a directory",
       disk,
       "",
       true,
       {"/u"},
       1,
       "discmill: MINE.map cannot be used to update MINE.trd: it is a directory, not a map",
       [&] { std::filesystem::create_directory(dir + "/MINE.map"); }},
      {"a map that is a FIFO",
       disk,
       "",
       true,
       {"/u"},
       1,
       "discmill: MINE.map cannot be used to update MINE.trd: it is no file (a FIFO or a device), "
       "not a map",
       [&] { ASSERT_EQ(mkfifo((dir + "/MINE.map").c_str(), 0600), 0); },
       true},
      {"an image that is a directory",
       disk,
       mapText,
       false,
       {"/u"},
       1,
       "discmill: MINE.trd is a directory, not an image to update",
       [&] { std::filesystem::create_directory(dir + "/MINE.trd"); }},
      {"the empty image and map of a run stopped at once",
       disk,
       "",
       false,
       {"/u"},
       1,
       "discmill: MINE.trd and MINE.map are empty: the run that made them was stopped before it "
       "wrote anything; delete both and image the disk again without /u",
       [&] {
         WriteText(dir + "/MINE.trd", "");
         WriteText(dir + "/MINE.map", "");
       }},
      {"the new map alone, as a stop on DOS between the old one's removal and its rename leaves it",
       disk,
       "",
       true,
       {"/u"},
       1,
       "discmill: MINE.map is missing, and MINE.mp~ is there: a run stopped while it put a new "
       "map in place; rename MINE.mp~ to MINE.map and run again",
       [&] { WriteText(dir + "/MINE.mp~", mapText); }},
      {"a map that counts the most passes a map can",
       disk,
       replaced(passOne, passOne.substr(0, passOne.size() - 1) + "2147483647"),
       true,
       {"/u"},
       1,
       "discmill: MINE.map cannot be used to update MINE.trd: it counts 2147483647 passes, the "
       "most a map can"},
      {"a map ddrescue wrote for another image",
       disk,
       ddrescueMap,
       true,
       {"/u"},
       1,
       "discmill: MINE.map cannot be used to update MINE.trd: it is the map of another image (its "
       "command line does not name it)"},
      {"with /t",
       disk,
       mapText,
       true,
       {"/u", "/t"},
       2,
       GetParam() == Build::Dos
           ? "discmill: /u reads into an image made earlier, and /t makes no image"
           : "discmill: \"/u\": an update reads into an image made earlier, and test mode makes "
             "no image"},
      {"with DISC_MAP=off",
       disk,
       mapText,
       true,
       {"/u"},
       2,
       "discmill: /u reads what the map beside the image lists as missing, and DISC_MAP=off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.linuxOnly && GetParam() == Build::Dos) continue;
    Clear();
    if (!c.map.empty()) WriteText(dir + "/MINE.map", c.map);
    if (c.image) samples::WriteFile(dir + "/MINE.trd", goodImage);
    if (c.prepare) c.prepare();
    settings.clear();
    if (std::string(c.name) == "with DISC_MAP=off") settings.push_back({"DISC_MAP", "off"});
    const auto filesBefore = work.Files();
    const Outcome outcome = Run(TrDos, c.disk, "", c.arguments);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << outcome.errors;
    EXPECT_THAT(outcome.errors, HasSubstr(c.message));
    EXPECT_EQ(work.Files(), filesBefore);
    if (!c.map.empty()) {
      const auto after = ReadFile(work / "MINE.map");
      EXPECT_EQ(std::string(after.begin(), after.end()), c.map);
    }
    if (c.image) {
      EXPECT_TRUE(ReadFile(work / "MINE.trd") == goodImage);
    }
    EXPECT_THAT(SectorsRead(media / "trace", TrDos), IsEmpty());
    if (c.exitStatus == 2) {
      EXPECT_THAT(Screen(outcome.output), Not(Contains(HasSubstr("is initializing"))));
    }
  }
}

// Data saved with a CRC error whose bytes are all one value (zeros: a catalogue
// sector not yet used, free space) is data all the same. The map says which
// sectors hold saved data, and a later pass counts it as a vote, pass after
// pass, never throwing it away for one bad read.
TEST_P(UpdatePassInBothBuilds, KeepSavedDataOfZerosAsAVoteThroughLaterPasses) {
  for (const Format* format : {&TrDos, &IsDos}) {
    SCOPED_TRACE(format->program);
    Clear();
    auto disk = format->Disk("ZEROS");
    const size_t at =
        format->sectors == 16 ? samples::TrDosOffset(0, 0, 4) : samples::IsDosOffset(0, 0, 4);
    std::fill_n(disk.begin() + static_cast<long>(at), format->sectorBytes, 0);
    const std::string image = std::string("ZEROS") + format->extension;
    // Seven weak reads, each byte wrong in at most two of them: the vote is the disk's.
    const Outcome first = Run(*format, disk, "bad 0 0 4 weak\n", {"/r7"});
    ASSERT_EQ(first.exitStatus, 0) << first.errors;
    ASSERT_TRUE(ReadFile(work / image) == disk);
    for (int pass = 2; pass <= 3; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      // One weak read, wrong at bytes 0 and 1, then no data: the read and the
      // zeros saved before tie there, and the earlier vote keeps its bytes.
      const Outcome later = Run(*format, disk, "bad 0 0 4 weak 1\nbad 0 0 4 nodam\n", {"/u"});
      ASSERT_EQ(later.exitStatus, 0) << later.errors;
      EXPECT_TRUE(ReadFile(work / image) == disk) << "the zeros saved before were thrown away";
      EXPECT_THAT(ReadMap(work / "ZEROS.map", format->sectorBytes).comments,
                  Contains(HasSubstr(": Bad Sector (saved); 5 tries; data of 1 read and the data "
                                     "saved before combined, 2 bytes differed;")));
      EXPECT_THAT(later.errors,
                  HasSubstr("pass " + std::to_string(pass) + " read 0 of 1 sector it tried;"));
      EXPECT_THAT(later.errors, HasSubstr(" now clean, 1 saved with a CRC error; map in"));
    }
    if (GetParam() == Build::Dos) break;  // one format is enough for the slower build
  }
}

// The map tells what each sector of the image holds only while the image is
// the one it was written for. After each pass the heading gives the image's
// checksums, those of earlier passes kept in their own lines and marked so; an
// image put back from a copy made before the last pass, or changed by another
// program, is refused with both files as they were.
TEST_P(UpdatePass, RefusesAnImageChangedAfterItsMapWasWritten) {
  const auto disk = TrDos.Disk("RESTORE");
  const Outcome first = Run(TrDos, disk, "bad 3 0 2 nodam\nbad 9 1 7 nodam\n", {});
  ASSERT_EQ(first.exitStatus, 0) << first.errors;
  const Outcome second = Run(TrDos, disk, "bad 9 1 7 nodam\n", {"/u"});
  ASSERT_EQ(second.exitStatus, 0) << second.errors;
  const auto secondImage = ReadFile(work / "RESTORE.trd");
  const Outcome third = Run(TrDos, disk, "", {"/u"});
  ASSERT_EQ(third.exitStatus, 0) << third.errors;
  ASSERT_TRUE(ReadFile(work / "RESTORE.trd") == disk);
  const MapFile map = ReadMap(work / "RESTORE.map", 256);
  EXPECT_THAT(map.comments, Contains("# The run that made the image left it with " +
                                     SummaryChecksums(first.errors) + " (earlier)"));
  EXPECT_THAT(map.comments,
              Contains("# Pass 2: drive A:, command line: /u; 5 tries a sector; 2 sectors tried, 1 "
                       "read clean; the image then " +
                       SummaryChecksums(second.errors) + " (earlier)"));
  EXPECT_THAT(map.comments,
              Contains("# Pass 3: drive A:, command line: /u; 5 tries a sector; 1 sector tried, 1 "
                       "read clean"));
  EXPECT_THAT(map.comments, Contains("# Image read back: " + SummaryChecksums(third.errors)));

  auto edited = disk;
  edited[samples::TrDosOffset(40, 1, 6) + 100] ^= 1;
  const auto mapBefore = ReadFile(work / "RESTORE.map");
  for (const auto& [what, image] : {std::pair{"a copy from before the last pass", secondImage},
                                    std::pair{"a byte changed by another program", edited}}) {
    SCOPED_TRACE(what);
    samples::WriteFile(work / "RESTORE.trd", image);
    const Outcome outcome = Run(TrDos, disk, "", {"/u"});
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.errors;
    EXPECT_THAT(outcome.errors,
                HasSubstr("discmill: RESTORE.trd was changed after RESTORE.map was written: its "
                          "CRC-32 and SHA-1 are not those the map gives, so the map does not tell "
                          "what it holds"));
    EXPECT_THAT(SectorsRead(media / "trace", TrDos), IsEmpty());
    EXPECT_TRUE(ReadFile(work / "RESTORE.trd") == image);
    EXPECT_TRUE(ReadFile(work / "RESTORE.map") == mapBefore);
    EXPECT_THAT(work.Files(), UnorderedElementsAre("RESTORE.map", "RESTORE.trd"));
  }
}

// Two disks copied from one master share their label and their first track.
// Clean sectors read back from every eighth cylinder, on both sides, tell them
// apart before the pass writes anything; so does a disk of which too few of
// them read at all.
TEST_P(UpdatePassInBothBuilds, RefusesADiskThatSharesOnlyItsFirstCylinderWithTheImage) {
  const auto disk = TrDos.Disk("MASTER");
  ASSERT_EQ(Run(TrDos, disk, "bad 30 0 5 nodam\n", {}).exitStatus, 0);
  const auto image = ReadFile(work / "MASTER.trd");
  const auto map = ReadFile(work / "MASTER.map");
  auto copy = disk;
  for (int c = 1; c < 80; ++c) {
    for (int side = 0; side < 2; ++side) {
      for (int r = 1; r <= 16; ++r) copy[samples::TrDosOffset(c, side, r) + 7] ^= 0x20;
    }
  }
  std::string unreadable;
  for (int c = 1; c < 80; ++c) {
    for (int side = 0; side < 2; ++side) {
      for (int r = 1; r <= 16; ++r) {
        unreadable += "bad " + std::to_string(c) + " " + std::to_string(side) + " " +
                      std::to_string(r) + " nodam\n";
      }
    }
  }
  const struct {
    const char* what;
    const std::vector<uint8_t>& disk;
    std::string faults;
    const char* message;
  } cases[] = {
      {"another copy of the master", copy, "",
       "discmill: the disk in drive A: is not the disk of MASTER.trd: cylinder 8 side 0 sector 1 "
       "reads clean and is not what the image holds there"},
      {"the disk, unreadable beyond its first cylinder", disk, unreadable,
       "discmill: the disk in drive A: cannot be told to be the disk of MASTER.trd: 2 of the 20 "
       "sectors the map has as read clean read clean now, too few to compare"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = Run(TrDos, c.disk, c.faults, {"/u"});
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.errors;
    EXPECT_THAT(outcome.errors, HasSubstr(c.message));
    EXPECT_TRUE(ReadFile(work / "MASTER.trd") == image);
    EXPECT_TRUE(ReadFile(work / "MASTER.map") == map);
    EXPECT_THAT(work.Files(), UnorderedElementsAre("MASTER.map", "MASTER.trd"));
    // Nothing but the read-back: no sector the map lists as missing was read.
    EXPECT_THAT(SectorsRead(media / "trace", TrDos), Not(Contains("30 0 5")));
  }
}

// A second run on the files that a first run or a pass is using is refused at
// once, before it reads a sector or writes a byte: two passes would each write
// the map from their own view, and the one that ended last would lose what the
// other read. The run that holds them, on the real clock, takes seconds a
// cylinder; it is then stopped, and its map is whole.
TEST_P(UpdatePassInBothBuilds, ASecondRunOnTheFilesAnotherRunUsesIsRefusedAtOnce) {
  const auto disk = TrDos.Disk("BUSY");
  for (const bool holderIsAPass : {false, true}) {
    SCOPED_TRACE(holderIsAPass ? "a pass holds them" : "the first run holds them");
    Clear();
    if (holderIsAPass) {
      ASSERT_EQ(Run(TrDos, disk, "key 0 1 16 27\n", {}).exitStatus, 0);
    }
    Invocation holder = Prepare(TrDos, disk, "",
                                holderIsAPass ? std::vector<std::string>{"a:", "BUSY.trd", "/u"}
                                              : std::vector<std::string>{"a:", "BUSY.trd"});
    holder.build = Build::Linux;
    holder.outputOnTerminal = true;
    holder.environment.push_back({"DISC_CLOCK", "real"});
    std::filesystem::remove(media / "holder.trace");
    for (auto& setting : holder.environment) {
      if (setting.first == "DISC_TRACE") setting.second = media / "holder.trace";
    }
    RunningProgram running(holder);
    if (!running.WaitForOutput("Track: 2  Head:0  Sector: 3")) {
      const Outcome ended = running.Finish();
      FAIL() << "the run that was to hold the files ended first: " << ended.output << ended.errors;
    }
    const Outcome second = Run(TrDos, disk, "", {"b:", "BUSY.trd", "/u"}, 1);
    EXPECT_EQ(second.exitStatus, 1) << second.errors;
    EXPECT_THAT(second.errors, HasSubstr("discmill: BUSY.trd"));
    EXPECT_THAT(second.errors, HasSubstr("another run is using"));
    EXPECT_THAT(SectorsRead(media / "trace", TrDos), IsEmpty());
    running.Signal(SIGTERM);
    const Outcome held = running.Finish();
    EXPECT_EQ(held.exitStatus, 128 + SIGTERM) << held.errors;
    EXPECT_THAT(work.Files(), UnorderedElementsAre("BUSY.map", "BUSY.trd"));
    EXPECT_TRUE(ReadMap(work / "BUSY.map", 256).whole);
  }
}

// Two passes started at the same moment, each on its own drive with its own
// worn spots: whichever way they fall, neither loses what the other read. When
// both ran, one after the other, the map has every sector either read clean;
// when they met, one was refused and the map has the other's.
TEST_P(UpdatePass, TwoPassesStartedTogetherLoseNothing) {
  const auto disk = TrDos.Disk("TOGETHER");
  std::string first, inA, inB;
  for (int c = 10; c < 30; ++c) {
    const std::string sector = std::to_string(c) + " " + std::to_string(c % 2) + " 5";
    first += "bad " + sector + " nodam\n";
    (c < 20 ? inA : inB) += "bad " + sector + " nodam\n";
  }
  ASSERT_EQ(Run(TrDos, disk, first, {}).exitStatus, 0);
  const auto image = ReadFile(work / "TOGETHER.trd");
  const auto map = ReadFile(work / "TOGETHER.map");
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    samples::WriteFile(work / "TOGETHER.trd", image);
    samples::WriteFile(work / "TOGETHER.map", map);
    // Neither writes the trace, which only one could create.
    Invocation a = Prepare(TrDos, disk, inA, {"a:", "TOGETHER.trd", "/u"}, 0);
    Invocation b = Prepare(TrDos, disk, inB, {"b:", "TOGETHER.trd", "/u"}, 1);
    for (Invocation* run : {&a, &b}) run->environment.erase(run->environment.begin() + 1);
    RunningProgram runA(a);
    RunningProgram runB(b);
    const Outcome endA = runA.Finish();
    const Outcome endB = runB.Finish();
    ASSERT_TRUE(endA.exitStatus == 0 || endA.exitStatus == 1) << endA.errors;
    ASSERT_TRUE(endB.exitStatus == 0 || endB.exitStatus == 1) << endB.errors;
    ASSERT_TRUE(endA.exitStatus == 0 || endB.exitStatus == 0) << endA.errors << endB.errors;
    for (const Outcome* refused : {&endA, &endB}) {
      if (refused->exitStatus == 1) {
        EXPECT_THAT(refused->errors, HasSubstr("another run is using"));
      }
    }
    const MapFile after = ReadMap(work / "TOGETHER.map", 256);
    ASSERT_TRUE(after.whole);
    for (int c = 10; c < 30; ++c) {
      // Each run reads clean the sectors the other's drive has worn.
      const bool readClean = (c < 20 ? endB : endA).exitStatus == 0;
      EXPECT_EQ(after.statuses[TrDos.Index(c, c % 2, 5)], readClean ? '+' : '-')
          << "cylinder " << c;
    }
  }
}

// A pass count goes on as far as ddrescue's: a map at pass 250 is updated twice.
TEST_P(UpdatePass, CountPassesBeyondTwoHundredAndFifty) {
  const auto disk = TrDos.Disk("MANYPASS");
  ASSERT_EQ(Run(TrDos, disk, "bad 3 0 2 nodam\nbad 5 0 2 nodam\n", {}).exitStatus, 0);
  const auto bytes = ReadFile(work / "MANYPASS.map");
  std::string text(bytes.begin(), bytes.end());
  const size_t line = text.find('\n', text.find("current_pass")) + 1;
  const size_t end = text.find('\n', line);
  ASSERT_EQ(text[end - 1], '1');
  text.replace(end - 1, 1, "250");
  WriteText(work / "MANYPASS.map", text);
  for (const int pass : {251, 252}) {
    SCOPED_TRACE(pass);
    const Outcome outcome = Run(TrDos, disk, pass == 251 ? "bad 5 0 2 nodam\n" : "", {"/u"});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_THAT(outcome.errors,
                HasSubstr("discmill: MANYPASS.trd: pass " + std::to_string(pass) + " read 1 of "));
    const MapFile map = ReadMap(work / "MANYPASS.map", 256);
    EXPECT_EQ(map.pass, pass);
    EXPECT_THAT(map.comments,
                Contains(HasSubstr("# Pass " + std::to_string(pass) + ": drive A:, command line")));
  }
  EXPECT_TRUE(ReadFile(work / "MANYPASS.trd") == disk);
}

// The README's merge of two images of one disk by GNU ddrescue leaves a map of
// ddrescue's own, which says nothing of labels, checksums or saved data. /u
// takes it with every check of the disk (another copy of the master is still
// refused), keeps the data saved with a CRC error as a vote, and leaves a map
// of these programs' again.
TEST_P(UpdatePass, TakeTheMapTheReadmesDdrescueMergeLeaves) {
  if (!HaveDdrescue()) GTEST_SKIP() << "GNU ddrescue is not installed";
  const auto disk = TrDos.Disk("MERGE");
  ASSERT_EQ(Run(TrDos, disk, "bad 3 0 2 crc\nbad 9 1 7 nodam\nbad 20 0 5 nodam\n", {}).exitStatus,
            0);
  const Outcome second = Run(TrDos, disk, "bad 3 0 2 nodam\nbad 20 0 5 nodam\n", {});
  ASSERT_EQ(second.exitStatus, 0) << second.errors;
  // Its image name taken, the second run made MERGE001.trd, and said what /u would do.
  EXPECT_THAT(
      second.errors,
      HasSubstr("discmill: MERGE.trd exists, and its map lists 3 sectors as not read clean: "
                "this run makes a new image; /u with the name MERGE.trd reads only those "
                "into it"));
  const std::string merge =
      "cd '" + work.Path() +
      "' && cp MERGE.trd merged.trd && cp MERGE.map merged.map && "
      "ddrescue -r1 -m MERGE001.map MERGE001.trd merged.trd merged.map >/dev/null 2>&1";
  ASSERT_EQ(std::system(merge.c_str()), 0);
  const auto merged = ReadFile(work / "merged.trd");
  const auto mergedMap = ReadFile(work / "merged.map");
  ASSERT_EQ(ReadMap(work / "merged.map", 256)
                .comments.at(0)
                .rfind("# Mapfile. Created by GNU "
                       "ddrescue",
                       0),
            0u);

  auto copy = disk;
  copy[samples::TrDosOffset(16, 1, 1) + 9] ^= 0x01;
  const Outcome other = Run(TrDos, copy, "", {"a:", "merged.trd", "/u"});
  EXPECT_EQ(other.exitStatus, 1) << other.errors;
  EXPECT_THAT(other.errors,
              HasSubstr("is not the disk of merged.trd: cylinder 16 side 1 sector 1"));
  EXPECT_TRUE(ReadFile(work / "merged.trd") == merged);
  EXPECT_TRUE(ReadFile(work / "merged.map") == mergedMap);

  // 3 0 2, saved with a CRC error by the first run, gets one weak read now: the
  // data saved before keeps its two bytes.
  const Outcome pass =
      Run(TrDos, disk, "bad 3 0 2 weak 1\nbad 3 0 2 nodam\n", {"a:", "merged.trd", "/u"});
  ASSERT_EQ(pass.exitStatus, 0) << pass.errors;
  EXPECT_THAT(pass.errors, HasSubstr("discmill: merged.trd: pass 2 read 1 of 2 sectors it tried; "
                                     "2559 of 2560 now clean, 1 saved with a CRC error; map in "
                                     "merged.map"));
  EXPECT_TRUE(ReadFile(work / "merged.trd") == disk);
  const MapFile map = ReadMap(work / "merged.map", 256);
  EXPECT_THAT(map.comments, Contains("# Written by DISCMILL: Brackenfold v1.15  Reading TR-DOS "
                                     "floppy disk"));
  EXPECT_THAT(map.comments, Contains("# Merged by GNU ddrescue before pass 2: ddrescue -r1 -m "
                                     "MERGE001.map MERGE001.trd merged.trd merged.map"));
  EXPECT_THAT(map.comments, Contains(HasSubstr("#   3 0  2  block   97: Bad Sector (saved); 5 "
                                               "tries; data of 1 read and the data saved before")));
  // The next pass reads the map it left as any of these programs'.
  const Outcome next = Run(TrDos, disk, "", {"a:", "merged.trd", "/u"});
  EXPECT_EQ(next.exitStatus, 0) << next.errors;
  EXPECT_THAT(next.errors, HasSubstr("pass 3 read 1 of 1 sector it tried; 2560 of 2560 now clean"));
}

// A sector that never reads clean: the image gets, byte by byte, what most of
// its reads gave (a tie to the earliest), and the map says how many reads were
// combined and at how many bytes they differed. A try that finds no data
// throws away nothing the tries before it delivered.
TEST_P(UpdatePass, CombineTheReadsOfASectorThatNeverReadsClean) {
  const auto disk = TrDos.Disk("VOTES");
  const size_t weak = samples::TrDosOffset(4, 0, 7);
  const size_t early = samples::TrDosOffset(5, 1, 2);
  struct Case {
    const char* name;
    std::string faults;
    std::vector<std::string> arguments;
    std::vector<size_t> wrong;  // bytes of the weak sector left inverted
    std::vector<std::string> lines;
    const char* summary;
  };
  const Case cases[] = {
      {"five weak reads, and three CRC reads before two with no data",
       "bad 4 0 7 weak\nbad 5 1 2 crc 3\nbad 5 1 2 nodam\n",
       {},
       {},
       {"#   4 0  7  block  134: Bad Sector (saved); 5 tries; data of 5 reads combined, 10 bytes "
        "differed; ST1 20 ST2 20",
        "#   5 1  2  block  177: Bad Sector (saved); 5 tries; data of 3 reads combined, 0 bytes "
        "differed; ST1 01 ST2 01"},
       "2558 of 2560 sectors read clean, 2 saved with a CRC error;"},
      // Try 1 finds no data; tries 2 and 3 differ at bytes 2 to 5, each value
      // with one vote: the earlier try's wins.
      {"a tie",
       "bad 4 0 7 nodam 1\nbad 4 0 7 weak 2\nbad 4 0 7 nodam\n",
       {GetParam() == Build::Dos ? "/r3" : "-r3"},
       {2, 3},
       {"#   4 0  7  block  134: Bad Sector (saved); 3 tries; data of 2 reads combined, 4 bytes "
        "differed; ST1 20 ST2 20"},
       "2559 of 2560 sectors read clean, 1 saved with a CRC error;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
    const Outcome outcome = Run(TrDos, disk, c.faults, c.arguments);
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    const auto image = ReadFile(work / "VOTES.trd");
    ASSERT_EQ(image.size(), disk.size());
    for (size_t i = 0; i < 256; ++i) {
      const bool inverted = std::find(c.wrong.begin(), c.wrong.end(), i) != c.wrong.end();
      EXPECT_EQ(image[weak + i], inverted ? static_cast<uint8_t>(~disk[weak + i]) : disk[weak + i])
          << "byte " << i;
    }
    EXPECT_TRUE(
        std::equal(image.begin() + early, image.begin() + early + 256, disk.begin() + early));
    const MapFile map = ReadMap(work / "VOTES.map", 256);
    for (const std::string& line : c.lines) EXPECT_THAT(map.comments, Contains(line));
    EXPECT_EQ(map.statuses[TrDos.Index(4, 0, 7)], '-');
    EXPECT_THAT(outcome.errors, HasSubstr(c.summary));
  }

  // A pass over the image of the tie: its new reads tie at bytes 0 and 1, and
  // the data saved before, one more vote, breaks the tie the right way.
  const Outcome pass = Run(TrDos, disk, "bad 4 0 7 weak 1\nbad 4 0 7 crc 1\nbad 4 0 7 nodam\n",
                           {"/u", GetParam() == Build::Dos ? "/r3" : "-r3"});
  ASSERT_EQ(pass.exitStatus, 0) << pass.errors;
  const auto image = ReadFile(work / "VOTES.trd");
  EXPECT_TRUE(image == disk);
  EXPECT_THAT(
      ReadMap(work / "VOTES.map", 256).comments,
      Contains("#   4 0  7  block  134: Bad Sector (saved); 3 tries; data of 2 reads and the data "
               "saved before combined, 4 bytes differed; ST1 01 ST2 01"));
  EXPECT_THAT(pass.errors, HasSubstr("pass 2 read 0 of 1 sector it tried; 2559 of 2560 now clean, "
                                     "1 saved with a CRC error;"));

  // iS-DOS's sectors are four times as long, and the last slot's the last of
  // the track: each read is kept whole, apart from the others.
  std::filesystem::remove_all(work.Path());
  std::filesystem::create_directory(work.Path());
  const auto isDisk = IsDos.Disk("VOTES");
  const Outcome loom = Run(IsDos, isDisk, "bad 4 1 9 weak\n", {});
  ASSERT_EQ(loom.exitStatus, 0) << loom.errors;
  EXPECT_TRUE(ReadFile(work / "VOTES.isd") == isDisk);
  EXPECT_THAT(
      ReadMap(work / "VOTES.map", 1024).comments,
      Contains("#   4 1  9  block   49: Bad Sector (saved); 5 tries; data of 5 reads combined, 10 "
               "bytes differed; ST1 20 ST2 20"));
  EXPECT_THAT(loom.errors, HasSubstr("799 of 800 sectors read clean, 1 saved with a CRC error;"));
}

// A run killed at a write call (its image's, its map's or the screen's), as a
// crash or a power cut would stop it: the map on the disk is always a whole
// mapfile covering the disk the run set out to read, and every sector it calls
// "+" holds the disk's bytes in the image. Tried at write calls spread over a
// first pass and at every write call of a pass with /u.
class KilledRuns : public testing::Test {
 protected:
  void SetUp() override {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    samples::WriteFile(media / "disk.trd", disk);
    WriteText(media / "worn", "bad 3 0 2 crc\nbad 7 1 4 nodam\nbad 12 1 16 weak\n");
    for (int c = 20; c < 30; ++c) {
      std::ostringstream more;
      more << "bad " << c << " " << c % 2 << " " << c % 16 + 1 << " idcrc\n";
      std::ofstream(media / "worn", std::ios::app) << more.str();
    }
  }

  // The program run in `folder` under strace, which lists its write calls in
  // `calls` and kills it at write call `when` (0: never), as a shell command.
  std::string Command(const std::string& folder, const std::string& calls,
                      const std::string& faults, const std::string& arguments, int when) const {
    std::string command = "cd '" + folder + "' && env -i DISC_DRIVE_A='" + media / "disk.trd" +
                          "'" + (faults.empty() ? "" : " DISC_FAULTS_A='" + faults + "'") +
                          " strace -f -qq -o '" + calls + "' -e trace=write";
    if (when > 0) command += " -e inject=write:signal=KILL:when=" + std::to_string(when);
    return command + " '" DISCMILL_PATH "' " + arguments + " </dev/null >/dev/null 2>&1";
  }

  // A whole run in the work folder; gives the number of write calls it made.
  int Run(const std::string& faults, const std::string& arguments) {
    EXPECT_NE(std::system(Command(work.Path(), media / "calls", faults, arguments, 0).c_str()), -1);
    const auto calls = ReadFile(media / "calls");
    return static_cast<int>(std::count(calls.begin(), calls.end(), '\n'));
  }

  // Runs killed at each of the write calls `whens`, several at a time, each in
  // a folder of its own that starts as the work folder is; then each folder is
  // looked at.
  void RunKilled(const std::string& faults, const std::string& arguments,
                 const std::vector<int>& whens, int pass) {
    constexpr size_t AtATime = 8;
    for (size_t first = 0; first < whens.size(); first += AtATime) {
      std::vector<std::string> folders;
      std::vector<pid_t> runs;
      for (size_t i = first; i < std::min(whens.size(), first + AtATime); ++i) {
        const std::string folder = killed / (std::to_string(pass) + "-" + std::to_string(whens[i]));
        std::filesystem::create_directory(folder);
        for (const std::string& name : work.Files())
          std::filesystem::copy_file(work / name, folder + "/" + name);
        const std::string command = Command(folder, folder + ".calls", faults, arguments, whens[i]);
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        pid_t run;
        ASSERT_EQ(posix_spawn(&run, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
                  0);
        folders.push_back(folder);
        runs.push_back(run);
      }
      std::vector<int> statuses(runs.size());
      for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(waitpid(runs[i], &statuses[i], 0), runs[i]);
      for (size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(pass) + " killed at write call " +
                     std::to_string(whens[first + i]));
        // The shell tells of the kill as 128 + SIGKILL.
        EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 128 + SIGKILL)
            << "the run was not killed (wait status " << statuses[i] << ")";
        ExpectATrueMap(folders[i], pass);
        if (HasFatalFailure()) return;
      }
    }
  }

  // What is on the disk after the kill is true.
  void ExpectATrueMap(const std::string& folder, int pass) {
    if (!std::filesystem::exists(folder + "/KILLS.map")) {
      EXPECT_EQ(pass, 1) << "a pass over an image lost its map";
      return;
    }
    const MapFile map = ReadMap(folder + "/KILLS.map", 256);
    ASSERT_TRUE(map.whole) << "the map is not whole";
    EXPECT_EQ(map.statuses.size(), 2560u);
    EXPECT_TRUE(map.pass == pass || map.pass == pass - 1) << map.pass;
    const auto image = ReadFile(folder + "/KILLS.trd");
    for (size_t i = 0; i < map.statuses.size(); ++i) {
      if (map.statuses[i] != '+') continue;
      const size_t side = i / 16;
      const size_t at = samples::TrDosOffset(static_cast<int>(side / 2), static_cast<int>(side % 2),
                                             static_cast<int>(i % 16 + 1));
      ASSERT_GE(image.size(), at + 256) << "sector " << i << " is called read but is not there";
      ASSERT_TRUE(std::equal(image.begin() + static_cast<long>(at),
                             image.begin() + static_cast<long>(at + 256),
                             disk.begin() + static_cast<long>(at)))
          << "sector " << i << " is called read but holds other bytes";
    }
  }

  TempDir media;
  TempDir work;
  TempDir killed;  // a folder for each killed run
  const std::vector<uint8_t> disk = samples::MakeTrDosDisk("KILLS");
};

TEST_F(KilledRuns, LeaveAWholeTrueMapAtEveryWrite) {
  const int firstPassWrites = Run(media / "worn", "");
  ASSERT_GT(firstPassWrites, 100);
  const auto image = ReadFile(work / "KILLS.trd");
  const auto map = ReadFile(work / "KILLS.map");
  // Every 31st write call of the first pass: each kind of write is met many times.
  std::filesystem::remove_all(work.Path());
  std::filesystem::create_directory(work.Path());
  std::vector<int> whens;
  for (int when = 1; when < firstPassWrites; when += 31) whens.push_back(when);
  RunKilled(media / "worn", "", whens, 1);
  if (HasFatalFailure()) return;

  // A second pass, its faults gone; killed at every third of its write calls,
  // each time over the image and map of the first pass.
  samples::WriteFile(work / "KILLS.trd", image);
  samples::WriteFile(work / "KILLS.map", map);
  const int updateWrites = Run("", "/u");
  ASSERT_GT(updateWrites, 10);
  std::filesystem::remove_all(work.Path());
  std::filesystem::create_directory(work.Path());
  samples::WriteFile(work / "KILLS.trd", image);
  samples::WriteFile(work / "KILLS.map", map);
  whens.clear();
  for (int when = 1; when < updateWrites; when += 3) whens.push_back(when);
  RunKilled("", "/u", whens, 2);
}

INSTANTIATE_TEST_SUITE_P(Builds, UpdatePassInBothBuilds, testing::Values(Build::Linux, Build::Dos),
                         BuildName<testing::TestParamInfo<Build>>);
INSTANTIATE_TEST_SUITE_P(Builds, UpdatePass, testing::Values(Build::Linux),
                         BuildName<testing::TestParamInfo<Build>>);

}  // namespace
}  // namespace programs
