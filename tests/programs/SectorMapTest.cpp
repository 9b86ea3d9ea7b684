// The map beside every image and the closing summary, as a user meets them:
// what the map says of each sector beside what the screen showed and the image
// holds, and what GNU ddrescue's own ddrescuelog makes of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "MapText.h"
#include "ProgramRun.h"
#include "SampleDisks.h"

namespace programs {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAre;

using MapFile = map_text::Map;

// A map of a first pass, read as ddrescue reads one.
MapFile ReadMap(const std::string& path) {
  const MapFile map = map_text::ReadMapFile(path);
  EXPECT_TRUE(map.Whole()) << path << ": " << map.fault;
  EXPECT_EQ(map.pass, 1) << path;
  return map;
}

// One status character per sector slot of the image, in image order. Each
// block is a whole number of sectors, and neighbours differ (a run of one
// status is one block).
std::string SectorStatuses(const MapFile& map, uint32_t sectorBytes) {
  EXPECT_TRUE(map.InSectors(sectorBytes));
  for (size_t i = 1; i < map.blocks.size(); ++i) {
    EXPECT_NE(map.blocks[i].status, map.blocks[i - 1].status);
  }
  return map.Statuses(sectorBytes);
}

struct Format {
  const char* program;
  int sectors;  // a side
  uint32_t sectorBytes;
  const char* sample;
  const char* faults;
  // The slot of a sector number on its side.
  int Slot(int sector) const { return sectors == 16 ? sector - 1 : (sector == 9 ? 4 : sector - 1); }
  size_t Index(int cylinder, int head, int sector) const {
    return static_cast<size_t>((cylinder * 2 + head) * sectors + Slot(sector));
  }
};

const Format TrDos = {"discmill", 16, 256, "sample.trd", "worn-trdos.faults"};
const Format IsDos = {"discloom", 5, 1024, "sample.isd", "worn-isdos.faults"};

std::string Sample(const std::string& name) { return std::string(SAMPLES_DIR) + "/" + name; }

struct KeptLine {
  int cylinder, head, sector;
  std::string status;  // after the dots
};

// The progress lines that stayed on the screen.
std::vector<KeptLine> KeptLines(const std::string& output) {
  static const std::regex progress(R"(Track: ?(\d+)  Head:(\d)  Sector: ?(\d+)  \.*(.+))");
  std::vector<KeptLine> kept;
  for (const std::string& row : Screen(output)) {
    std::smatch m;
    if (std::regex_match(row, m, progress)) {
      kept.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), m[4]});
    }
  }
  return kept;
}

bool HaveDdrescuelog() { return std::system("command -v ddrescuelog >/dev/null 2>&1") == 0; }

struct ToolRun {
  int status;
  std::string output;
};

ToolRun Ddrescuelog(const std::string& option, const std::string& map) {
  const std::string command = "ddrescuelog " + option + " '" + map + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The byte counts of `ddrescuelog -t`: "rescued", "non-tried", "bad-sector", ...
std::map<std::string, long> Totals(const std::string& shown) {
  static const std::regex total(R"(([a-z -]+):\s+(\d+) B)");
  std::map<std::string, long> totals;
  for (auto it = std::sregex_iterator(shown.begin(), shown.end(), total);
       it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    name.erase(0, name.find_first_not_of(' '));
    totals[name] = std::stol((*it)[2]);
  }
  return totals;
}

class SectorMaps : public testing::Test {
 protected:
  TempDir media;
  TempDir work;

  // A run watched while it goes on writes for a screen, where every progress
  // line shows at once (a log gets a row only when it is done).
  static Invocation OnScreen(Invocation run) {
    run.outputOnTerminal = true;
    return run;
  }
  Invocation Run(const Format& format, const std::string& disk, const std::string& faults,
                 const std::vector<std::string>& arguments = {}) {
    Invocation run;
    run.program = format.program;
    run.arguments = arguments;
    run.directory = work.Path();
    run.environment = {{"DISC_DRIVE_A", disk}};
    if (!faults.empty()) run.environment.push_back({"DISC_FAULTS_A", faults});
    return run;
  }

  std::string Faults(const std::string& script) {
    WriteText(media / "faults", script);
    return media / "faults";
  }
};

// The worn sample disks, and sectors lost and saved side by side: their maps
// mark exactly the sectors whose lines stayed on the screen, one block for
// each run of them wherever it starts, and describe each of them; a clean
// disk's map is all "+".
TEST_F(SectorMaps, MarkExactlyTheSectorsShownWithAKeptLine) {
  struct Case {
    const Format& format;
    const char* faults;  // a fault script; "worn" the sample's, empty for a clean disk
    const char* image;
    const char* summary;
    std::vector<std::string> listed;  // the map's line for each sector not read cleanly
    const char* saved;                // the map's blocks holding saved data, when there are any
  };
  const Case cases[] = {
      {TrDos,
       "worn",
       "ZXGAMES.trd",
       "discmill: ZXGAMES.trd: 2558 of 2560 sectors read clean, 1 saved with a CRC error, 1 "
       "lost; map in ZXGAMES.map",
       {"#   7 1 12  block  251: Bad Sector (saved); 5 tries; data of 5 reads combined, 0 bytes "
        "differed; ST1 20 ST2 20",
        "#  12 0  3  block  386: Bad Sector; 5 tries; 0x42 filler; ST1 01 ST2 01"},
       "# Blocks holding data saved with a CRC error: 251"},
      {IsDos,
       "worn",
       "WORKDISK.isd",
       "discloom: WORKDISK.isd: 798 of 800 sectors read clean, 1 saved with a CRC error, 1 "
       "lost; map in WORKDISK.map",
       {"#   9 0  9  block   94: Bad Sector (saved); 5 tries; data of 5 reads combined, 0 bytes "
        "differed; ST1 20 ST2 20",
        "#  15 1  4  block  158: Bad Sector; 5 tries; 0x42 filler; ST1 20 ST2 00"},
       "# Blocks holding data saved with a CRC error: 94"},
      {TrDos,
       "bad 2 0 5 nodam\nbad 2 0 6 crc\nbad 2 0 7 nodam\nbad 2 0 9 crc\n",
       "ZXGAMES.trd",
       "discmill: ZXGAMES.trd: 2556 of 2560 sectors read clean, 2 saved with a CRC error, 2 "
       "lost; map in ZXGAMES.map",
       {"#   2 0  5  block   68: Bad Sector; 5 tries; 0x42 filler; ST1 01 ST2 01",
        "#   2 0  6  block   69: Bad Sector (saved); 5 tries; data of 5 reads combined, 0 bytes "
        "differed; ST1 20 ST2 20",
        "#   2 0  7  block   70: Bad Sector; 5 tries; 0x42 filler; ST1 01 ST2 01",
        "#   2 0  9  block   72: Bad Sector (saved); 5 tries; data of 5 reads combined, 0 bytes "
        "differed; ST1 20 ST2 20"},
       "# Blocks holding data saved with a CRC error: 69 72"},
      {IsDos,
       "bad 1 1 4 crc\nbad 1 1 9 nodam\nbad 2 0 1 crc\n",
       "WORKDISK.isd",
       "discloom: WORKDISK.isd: 797 of 800 sectors read clean, 2 saved with a CRC error, 1 "
       "lost; map in WORKDISK.map",
       {"#   1 1  4  block   18: Bad Sector (saved); 5 tries; data of 5 reads combined, 0 bytes "
        "differed; ST1 20 ST2 20",
        "#   1 1  9  block   19: Bad Sector; 5 tries; 0x42 filler; ST1 01 ST2 01",
        "#   2 0  1  block   20: Bad Sector (saved); 5 tries; data of 5 reads combined, 0 bytes "
        "differed; ST1 20 ST2 20"},
       "# Blocks holding data saved with a CRC error: 18 20"},
      {TrDos,
       "",
       "ZXGAMES.trd",
       "discmill: ZXGAMES.trd: 2560 of 2560 sectors read clean; map in ZXGAMES.map",
       {},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format.program) + " " + c.faults);
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
    const std::string faults = std::string(c.faults) == "worn" ? Sample(c.format.faults)
                               : *c.faults != '\0'             ? Faults(c.faults)
                                                               : std::string();
    const Outcome outcome = Execute(Run(c.format, Sample(c.format.sample), faults));
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_THAT(outcome.errors, HasSubstr(std::string(c.summary) + "\n"));
    const std::string mapName = std::string(c.image).substr(0, std::string(c.image).find('.'));
    EXPECT_THAT(work.Files(), UnorderedElementsAre(mapName + ".map", c.image));

    const auto image = ReadFile(work / c.image);
    const MapFile map = ReadMap(work / (mapName + ".map"));
    const std::string statuses = SectorStatuses(map, c.format.sectorBytes);
    EXPECT_EQ(statuses.size() * c.format.sectorBytes, image.size());
    std::string expected(statuses.size(), '+');
    const auto kept = KeptLines(outcome.output);
    EXPECT_EQ(kept.size(), c.listed.size());
    for (const KeptLine& line : kept)
      expected[c.format.Index(line.cylinder, line.head, line.sector)] = '-';
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(map.currentStatus, '+');
    EXPECT_EQ(map.currentPosition, image.size());

    // One line for each, with the status as the screen showed it.
    std::vector<std::string> listed;
    for (const std::string& comment : map.comments) {
      if (std::regex_match(comment, std::regex(R"(# +\d+ \d +\d+  block +\d+: .*)")))
        listed.push_back(comment);
    }
    EXPECT_THAT(listed, ElementsAreArray(c.listed));
    if (c.saved != nullptr) {
      EXPECT_THAT(map.comments, Contains(c.saved));
    } else {
      EXPECT_THAT(map.comments, Not(Contains(HasSubstr("saved with a CRC error:"))));
    }
    for (size_t i = 0; i < kept.size() && i < listed.size(); ++i) {
      EXPECT_THAT(listed[i], HasSubstr(": " + kept[i].status + ";"));
    }
    EXPECT_THAT(map.comments, Contains("# Disk label: [" + mapName + "], data rate 250 kb/s (2)"));
    EXPECT_THAT(map.comments, Contains("# Reading finished: every cylinder read"));

    if (!HaveDdrescuelog()) continue;
    const ToolRun shown = Ddrescuelog("-t", work / (mapName + ".map"));
    ASSERT_EQ(shown.status, 0) << shown.output;
    auto totals = Totals(shown.output);
    const long bad = static_cast<long>(c.listed.size() * c.format.sectorBytes);
    EXPECT_EQ(totals["mapfile extent"], static_cast<long>(image.size()));
    EXPECT_EQ(totals["rescued"], static_cast<long>(image.size()) - bad);
    EXPECT_EQ(totals["bad-sector"], bad);
    EXPECT_EQ(totals["non-tried"], 0);
    EXPECT_EQ(Ddrescuelog("-D", work / (mapName + ".map")).status, c.listed.empty() ? 0 : 1);
  }
  if (!HaveDdrescuelog()) GTEST_SKIP() << "ddrescuelog (Debian gddrescue) is not installed";
}

// A key cuts a cylinder short and ESC ends the run: the map covers the whole
// disk the run set out to read, with "?" wherever the image holds no sector.
TEST_F(SectorMaps, SayWhatAKeyOrEscapeLeftUnread) {
  const std::string disk = media / "disk.trd";
  samples::WriteFile(disk, samples::MakeTrDosDisk("KEYS"));
  // A space while sector 5 of side 0 of cylinder 3 is read, ESC while sector
  // 9 of side 1 of cylinder 6 is.
  const Outcome outcome = Execute(Run(TrDos, disk, Faults("key 3 0 5 32\nkey 6 1 9 27\n")));
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
  EXPECT_THAT(outcome.errors,
              HasSubstr("discmill: KEYS.trd: 190 of 2560 sectors read clean, 2370 not read (a key "
                        "cut 2 cylinders short; ESC ended the run after cylinder 6); map in "
                        "KEYS.map\n"));
  EXPECT_EQ(ReadFile(work / "KEYS.trd").size(), 7u * 2 * 16 * 256);

  const MapFile map = ReadMap(work / "KEYS.map");
  const std::string statuses = SectorStatuses(map, 256);
  std::string expected(80 * 32, '?');
  for (int c = 0; c <= 6; ++c) {
    for (int h = 0; h <= 1; ++h) {
      for (int r = 1; r <= 16; ++r) {
        const bool cut = (c == 3 && (h == 1 || r > 5)) || (c == 6 && h == 1 && r > 9);
        if (!cut) expected[TrDos.Index(c, h, r)] = '+';
      }
    }
  }
  EXPECT_EQ(statuses, expected);
  EXPECT_THAT(map.comments,
              Contains("# Cylinder 3: a key cut it short at side 0 sector 6; the sectors not read "
                       "from there on hold zeros"));
  EXPECT_THAT(map.comments,
              Contains("# Cylinder 6: a key cut it short at side 1 sector 10; the sectors not "
                       "read from there on hold zeros"));
  EXPECT_THAT(map.comments, Contains("# ESC ended the run after cylinder 6: cylinders 7 to 79 are "
                                     "not read and not in the image"));
  EXPECT_THAT(map.comments, Contains("# Sectors not read cleanly: none"));
  // Only a run that read all it set out to read is a finished rescue.
  EXPECT_EQ(map.currentStatus, '?');

  // A key alone, with no ESC: every cylinder is visited, one is cut short.
  const Outcome keyOnly = Execute(Run(TrDos, disk, Faults("key 3 0 5 32\n"), {"a:", "cut.trd"}));
  ASSERT_EQ(keyOnly.exitStatus, 0) << keyOnly.errors;
  EXPECT_EQ(ReadMap(work / "cut.map").currentStatus, '?');

  if (!HaveDdrescuelog()) GTEST_SKIP() << "ddrescuelog (Debian gddrescue) is not installed";
  EXPECT_EQ(Ddrescuelog("-D", work / "cut.map").status, 1);
  const ToolRun shown = Ddrescuelog("-t", work / "KEYS.map");
  ASSERT_EQ(shown.status, 0) << shown.output;
  auto totals = Totals(shown.output);
  EXPECT_EQ(totals["rescued"], 190 * 256);
  EXPECT_EQ(totals["non-tried"], 2370 * 256);
  EXPECT_EQ(Ddrescuelog("-D", work / "KEYS.map").status, 1);
}

// Bytes on standard input that are no keyboard (echo |, yes |, a here-document
// meant for the dump prompt) never cut the disk short.
TEST_F(SectorMaps, PipedInputIsNoKeyboard) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string keys;
  };
  const Case cases[] = {
      {"echo |", {}, "\n"},
      {"yes |", {}, std::string(2000, 'y')},
      {"an answer for the dump, then ESCs", {"/d"}, "x\x1b\x1b\x1b\n"},
  };
  const auto disk = samples::MakeTrDosDisk("PIPED");
  const std::string diskFile = media / "disk.trd";
  samples::WriteFile(diskFile, disk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningProgram program(Run(TrDos, diskFile, "", c.arguments));
    program.Type(c.keys);
    const Outcome outcome = program.Finish();
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_THAT(Screen(outcome.output), Not(Contains(HasSubstr("break pressed"))));
    EXPECT_TRUE(ReadFile(work / "PIPED.trd") == disk) << "the image differs from the disk";
    EXPECT_THAT(outcome.errors, HasSubstr("2560 of 2560 sectors read clean"));
    std::filesystem::remove(work / "PIPED.trd");
    std::filesystem::remove(work / "PIPED.map");
  }
}

// The map is named after the image, and like the image it never replaces a
// file. The two are numbered as a pair: the first name under which both are
// free, so that an old map never stands beside a new image.
TEST_F(SectorMaps, TakeTheImagesNameAndNeverReplaceAFile) {
  struct Case {
    const char* name;
    std::vector<std::string> existing;
    std::vector<std::string> arguments;
    const char* image;
    const char* map;  // nullptr: no map
  };
  const Case cases[] = {
      {"label name", {}, {}, "LABEL.trd", "LABEL.map"},
      {"label name taken", {"LABEL.trd"}, {}, "LABEL001.trd", "LABEL001.map"},
      {"a map kept from an image since deleted", {"LABEL.map"}, {}, "LABEL001.trd", "LABEL001.map"},
      {"map name a directory", {"LABEL.map/"}, {}, "LABEL001.trd", "LABEL001.map"},
      {"typed name", {}, {"a:", "mydisk"}, "mydisk", "mydisk.map"},
      {"typed name's map taken", {"mydisk.map"}, {"a:", "mydisk"}, "mydis001", "mydis001.map"},
      {"typed path", {}, {"a:", "disks/game.v2.trd"}, "disks/game.v2.trd", "disks/game.v2.map"},
      {"typed long name taken",
       {"game.v1.trd"},
       {"a:", "game.v1.trd"},
       "game.v1-001.trd",
       "game.v1-001.map"},
      {"a directory", {}, {"a:", "disks"}, "disks/LABEL.trd", "disks/LABEL.map"},
      {"a directory with its slash",
       {"disks/LABEL.trd"},
       {"a:", "disks/"},
       "disks/LABEL001.trd",
       "disks/LABEL001.map"},
      {"typed map name", {}, {"a:", "old.map"}, "old.map", nullptr},
  };
  const std::string disk = media / "disk.trd";
  samples::WriteFile(disk, samples::MakeTrDosDisk("LABEL"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directories(work / "disks");
    for (const std::string& name : c.existing) {
      if (name.back() == '/') {
        std::filesystem::create_directory(work / name);
      } else {
        WriteText(work / name, "earlier");
      }
    }
    const Outcome outcome = Execute(Run(TrDos, disk, "", c.arguments));
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_THAT(Screen(outcome.output),
                Contains(std::string("Disk name: [LABEL] (") + c.image + ")"));
    const std::string mapPart = c.map != nullptr ? std::string("map in ") + c.map : "no map";
    EXPECT_THAT(outcome.errors, HasSubstr(std::string(": ") + c.image +
                                          ": 2560 of 2560 sectors read clean; " + mapPart));
    EXPECT_EQ(ReadFile(work / c.image).size(), 655360u);
    if (c.map != nullptr) {
      const MapFile map = ReadMap(work / c.map);
      ASSERT_FALSE(map.comments.empty());
      EXPECT_EQ(map.comments[0], std::string("# Map of the disk image ") + c.image +
                                     ", in GNU ddrescue's mapfile format");
    }
    for (const std::string& name : c.existing) {
      if (name.back() == '/') continue;
      const auto earlier = ReadFile(work / name);
      EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "earlier");
    }
  }
}

TEST_F(SectorMaps, AreNotWrittenWithTheSettingOff) {
  const std::string disk = media / "disk.trd";
  samples::WriteFile(disk, samples::MakeTrDosDisk("NOMAP"));
  for (const char* off : {"off", "OFF"}) {
    SCOPED_TRACE(off);
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
    Invocation run = Run(TrDos, disk, "");
    run.environment.push_back({"DISC_MAP", off});
    const Outcome outcome = Execute(run);
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_THAT(work.Files(), ElementsAre("NOMAP.trd"));
    EXPECT_THAT(outcome.errors,
                HasSubstr("discmill: NOMAP.trd: 2560 of 2560 sectors read clean; no map "
                          "(DISC_MAP is off)\n"));
  }
}

// A parameter the run could only take in part, or an image whose map's name
// would not fit, is refused before the drive is touched: no file is made.
TEST_F(SectorMaps, AreNeverLeftOutForANameThatDoesNotFitWhole) {
  const std::string disk = media / "disk.trd";
  samples::WriteFile(disk, samples::MakeTrDosDisk("NAMES"));
  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"my disk.trd",
       "discmill: \"my disk.trd\": a parameter cannot hold a space or a control character; "
       "give the image a name without them\n"},
      {std::string(300, 'x') + ".trd",
       "discmill: a parameter of 304 characters: the programs take at most 255\n"},
      {std::string(253, 'x'),
       "discmill: the image name is too long for its map's name to fit 255 characters\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
    const Outcome outcome = Execute(Run(TrDos, disk, "", {"a:", c.name}));
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.errors, c.message);
    EXPECT_THAT(outcome.output, Not(HasSubstr("is initializing")));
    EXPECT_THAT(work.Files(), testing::IsEmpty());
  }
}

// The closing summary of an image of a long name holds the whole name, the
// counts and the whole name of its map, on one line.
TEST_F(SectorMaps, AreSummedUpWholeWhateverTheLengthOfTheirNames) {
  const std::string disk = media / "disk.trd";
  samples::WriteFile(disk, samples::MakeTrDosDisk("LONG"));
  const std::string name = std::string(240, 'n');
  const Outcome outcome = Execute(Run(TrDos, disk, "", {"a:", name + ".trd"}));
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
  EXPECT_THAT(outcome.errors, HasSubstr("discmill: " + name + ".trd: 2560 of 2560 sectors read " +
                                        "clean; map in " + name + ".map\n"));
}

// The map's command line holds every parameter, up to the 255 a program can
// take; a command line of more is refused before the drive is touched, since
// the parameters past the 255th would be lost unseen.
TEST_F(SectorMaps, HoldTheWholeCommandLineOfAsManyParametersAsAProgramTakes) {
  const std::string disk = media / "disk.trd";
  samples::WriteFile(disk, samples::MakeTrDosDisk("WORDS"));
  for (const int words : {254, 255, 256, 300}) {
    SCOPED_TRACE(words);
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
    std::vector<std::string> arguments = {"a:", "x.trd"};
    for (int i = 3; i <= words; ++i) arguments.push_back("-o");
    Invocation run = Run(TrDos, disk, "", arguments);
    run.timeLimit = 60;
    const Outcome outcome = Execute(run);
    if (words > 255) {
      EXPECT_EQ(outcome.exitStatus, 2);
      EXPECT_EQ(outcome.errors, "discmill: " + std::to_string(words) +
                                    " parameters: the programs take at most 255\n");
      EXPECT_THAT(work.Files(), testing::IsEmpty());
      continue;
    }
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_THAT(work.Files(), ElementsAre("x.map", "x.trd"));
    EXPECT_EQ(ReadFile(work / "x.trd").size(), 655360u);
    const MapFile map = ReadMap(work / "x.map");
    std::string line = "# Command line: a: x.trd";
    for (int i = 3; i <= words; ++i) line += " -o";
    EXPECT_THAT(map.comments, Contains(line));
    EXPECT_EQ(SectorStatuses(map, 256), std::string(2560, '+'));
  }
}

// A label's bytes from 0x80 up are what the PC's screen shows for them, as the
// screen on this host shows them: never a raw byte from 0x80 to 0x9F, which an
// 8-bit terminal would take for a control code (0x9B is CSI) on "cat x.map".
TEST_F(SectorMaps, ShowTheLabelAsTheScreenShowsIt) {
  const std::string disk = media / "disk.trd";
  samples::WriteFile(disk, samples::MakeTrDosDisk("\x9B"
                                                  "2J\x80\x7F\xE1"));
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "C locale");
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
    Invocation run = Run(TrDos, disk, "", {"a:", "x.trd"});
    if (utf8) run.environment.push_back({"LC_ALL", "C.UTF-8"});
    const Outcome outcome = Execute(run);
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    const MapFile map = ReadMap(work / "x.map");
    EXPECT_THAT(map.comments, Contains(utf8 ? "# Disk label: [\u00A2"
                                              "2J\u00C7\u2302\u00DF], data rate 250 kb/s (2)"
                                            : "# Disk label: [.2J...], data rate 250 kb/s (2)"));
  }
}

// More bad sectors than the map describes one by one: the list says it was
// cut, and the blocks still mark every one of them.
TEST_F(SectorMaps, ListAsManyBadSectorsAsTheyHoldAndSaySo) {
  std::string script;
  for (int c = 1; c <= 2; ++c) {
    for (int h = 0; h <= 1; ++h) {
      for (int r = 1; r <= 15; ++r)
        script += "missing " + std::to_string(c) + " " + std::to_string(h) + " " +
                  std::to_string(r) + "\n";
    }
  }
  const std::string disk = media / "disk.trd";
  samples::WriteFile(disk, samples::MakeTrDosDisk("MANY"));
  const Outcome outcome = Execute(Run(TrDos, disk, Faults(script), {"-r3"}));
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
  EXPECT_THAT(outcome.errors, HasSubstr("2500 of 2560 sectors read clean, 60 lost;"));
  const MapFile map = ReadMap(work / "MANY.map");
  size_t listed = 0;
  for (const std::string& comment : map.comments) {
    if (std::regex_match(
            comment, std::regex(R"(# +\d+ \d +\d+  block +\d+: Sector Not Found; 3 tries; .*)")))
      ++listed;
  }
  EXPECT_EQ(listed, 48u);
  EXPECT_THAT(map.comments, Contains("# ... and 12 more not listed here (the list holds 48); the "
                                     "blocks below show them all"));
  const std::string statuses = SectorStatuses(map, 256);
  std::string expected(2560, '+');
  for (int c = 1; c <= 2; ++c) {
    for (int h = 0; h <= 1; ++h) {
      for (int r = 1; r <= 15; ++r) expected[TrDos.Index(c, h, r)] = '-';
    }
  }
  EXPECT_EQ(statuses, expected);
}

// A run stopped from outside (a full disk, a signal) leaves a map that is true
// up to the last cylinder wholly in the image, and says what is missing. The
// signal is the Linux host's way of being stopped; DOS has none.
TEST_F(SectorMaps, OfARunStoppedFromOutsideAreTrueToTheLastWholeCylinder) {
  const auto disk = samples::MakeTrDosDisk("STOPPED");
  const std::string diskFile = media / "disk.trd";
  samples::WriteFile(diskFile, disk);
  struct Case {
    const char* name;
    int cylindersDone;
    int exitStatus;
    const char* why;  // what the summary says of the stop, after the cylinders
  };
  for (const Case& c : {Case{"the disk fills up in cylinder 5", 5, 101,
                             ": the image STOPPED.trd could not be written"},
                        Case{"SIGTERM in cylinder 3 (Linux)", 3, 128 + SIGTERM, ""}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
    Invocation run = Run(TrDos, diskFile, "");
    Outcome outcome;
    if (c.exitStatus == 101) {
      run.fileSizeLimit = 10 * 4096 + 1000;  // inside the eleventh side
      outcome = Execute(run);
    } else {
      // On the real clock a cylinder takes about a second: time enough to be
      // stopped in the middle of one.
      run.environment.push_back({"DISC_CLOCK", "real"});
      RunningProgram program(OnScreen(run));
      ASSERT_TRUE(program.WaitForOutput("Track: 3  Head:0  Sector: 2"));
      program.Signal(SIGTERM);
      outcome = program.Finish();
    }
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << outcome.errors;
    const MapFile map = ReadMap(work / "STOPPED.map");
    const std::string statuses = SectorStatuses(map, 256);
    int cylindersDone = c.cylindersDone;
    if (c.exitStatus != 101) {
      // A loaded machine may let the signal come a cylinder or two late.
      cylindersDone = static_cast<int>(statuses.find_first_not_of('+') / 32);
      EXPECT_GE(cylindersDone, 3);
      EXPECT_LT(cylindersDone, 80);
    }
    const int clean = cylindersDone * 32;
    EXPECT_THAT(outcome.errors,
                HasSubstr("discmill: STOPPED.trd: " + std::to_string(clean) +
                          " of 2560 sectors read clean, " + std::to_string(2560 - clean) +
                          " not read (the run was stopped with exit status " +
                          std::to_string(c.exitStatus) + " after " + std::to_string(cylindersDone) +
                          " of 80 cylinders" + c.why + "); map in STOPPED.map\n"));
    EXPECT_EQ(statuses,
              std::string(static_cast<size_t>(clean), '+') + std::string(2560u - clean, '?'));
    EXPECT_EQ(map.currentStatus, '?');
    EXPECT_EQ(map.currentPosition, static_cast<uint32_t>(clean * 256));
    EXPECT_THAT(map.comments, Contains("# Reading in progress: cylinders 0 to " +
                                       std::to_string(cylindersDone - 1) + " in the image"));
    const auto image = ReadFile(work / "STOPPED.trd");
    ASSERT_GE(image.size(), static_cast<size_t>(clean * 256));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), disk.begin()));
  }
}

// Two runs on the same label at the same moment: both wait at the dump prompt
// with the same free name, then both create their image.
TEST_F(SectorMaps, TwoRunsOnOneLabelAtOnceBothKeepTheirImage) {
  const auto disk = samples::MakeTrDosDisk("TWINS");
  const std::string diskFile = media / "disk.trd";
  samples::WriteFile(diskFile, disk);
  RunningProgram first(OnScreen(Run(TrDos, diskFile, "", {"/d"})));
  RunningProgram second(OnScreen(Run(TrDos, diskFile, "", {"/d"})));
  ASSERT_TRUE(first.WaitForOutput("ESC - cancel, any key - continue"));
  ASSERT_TRUE(second.WaitForOutput("ESC - cancel, any key - continue"));
  first.Type("x");
  second.Type("x");
  const Outcome outcomes[] = {first.Finish(), second.Finish()};
  int losers = 0;
  for (const Outcome& outcome : outcomes) {
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_THAT(Screen(outcome.output), Contains("Disk name: [TWINS] (TWINS.trd)"));
    if (outcome.output.find("TWINS.trd was taken meanwhile: the image is TWINS001.trd") !=
        std::string::npos) {
      ++losers;
      EXPECT_THAT(outcome.errors, HasSubstr("discmill: TWINS001.trd: 2560 of 2560 sectors read "
                                            "clean; map in TWINS001.map"));
    }
  }
  EXPECT_EQ(losers, 1);
  EXPECT_THAT(work.Files(), ElementsAre("TWINS.map", "TWINS.trd", "TWINS001.map", "TWINS001.trd"));
  EXPECT_TRUE(ReadFile(work / "TWINS.trd") == disk);
  EXPECT_TRUE(ReadFile(work / "TWINS001.trd") == disk);
}

// A name typed as it is must be that name: the run that finds it taken at the
// last moment stops, and the other run's image stays whole.
TEST_F(SectorMaps, TwoRunsOnOneTypedNameAtOnceStopTheLoser) {
  const auto disk = samples::MakeTrDosDisk("TYPED");
  const std::string diskFile = media / "disk.trd";
  samples::WriteFile(diskFile, disk);
  RunningProgram first(OnScreen(Run(TrDos, diskFile, "", {"a:", "mine", "/d"})));
  RunningProgram second(OnScreen(Run(TrDos, diskFile, "", {"a:", "mine", "/d"})));
  ASSERT_TRUE(first.WaitForOutput("ESC - cancel, any key - continue"));
  ASSERT_TRUE(second.WaitForOutput("ESC - cancel, any key - continue"));
  first.Type("x");
  second.Type("x");
  std::vector<int> statuses;
  for (RunningProgram* program : {&first, &second}) {
    const Outcome outcome = program->Finish();
    statuses.push_back(outcome.exitStatus);
    if (outcome.exitStatus == 80) {
      EXPECT_EQ(Screen(outcome.output).back(), "Runtime error 080 at CreateFile.");
    }
  }
  std::sort(statuses.begin(), statuses.end());
  EXPECT_THAT(statuses, ElementsAre(0, 80));
  EXPECT_THAT(work.Files(), ElementsAre("mine", "mine.map"));
  EXPECT_TRUE(ReadFile(work / "mine") == disk);
}

}  // namespace
}  // namespace programs
