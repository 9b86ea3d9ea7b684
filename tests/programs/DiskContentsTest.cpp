// What a run says of the disk's contents once it has read it: the files of a
// TR-DOS disk that its bad sectors hurt, named from the disk's own catalogue;
// a picture of the disk; the checksums of the image as read back from the disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "MapText.h"
#include "ProgramRun.h"
#include "SampleDisks.h"

namespace programs {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsSupersetOf;
using testing::Not;

std::string Sample(const std::string& name) { return std::string(SAMPLES_DIR) + "/" + name; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> MapComments(const std::string& path) {
  return map_text::ReadMapFile(path).comments;
}

std::string Shell(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// "CRC-32 xxxxxxxx, SHA-1 xxxx...", from gzip's trailer (the CRC-32 of the
// data, little-endian) and sha1sum: the tools' values, not the programs'.
std::string ToolChecksums(const std::string& path) {
  const std::string crc = Shell("gzip -c '" + path + "' | tail -c 8 | head -c 4 | od -An -tx1");
  std::istringstream bytes(crc);
  std::vector<std::string> hex;
  std::string byte;
  while (bytes >> byte) hex.push_back(byte);
  if (hex.size() != 4) return "no gzip";
  const std::string sha = Shell("sha1sum '" + path + "'").substr(0, 40);
  return "CRC-32 " + hex[3] + hex[2] + hex[1] + hex[0] + ", SHA-1 " + sha;
}

std::string WornFaults() {
  const auto bytes = ReadFile(Sample("worn-trdos.faults"));
  return std::string(bytes.begin(), bytes.end());
}

class DiskContents : public testing::Test {
 protected:
  TempDir media;
  TempDir work;

  Outcome RunMill(const std::string& disk, const std::string& faults,
                  const std::vector<std::string>& arguments = {}, Build build = Build::Linux) {
    std::filesystem::remove_all(work.Path());
    std::filesystem::create_directory(work.Path());
    Invocation run;
    run.program = "discmill";
    run.build = build;
    run.arguments = arguments;
    run.directory = work.Path();
    run.environment = {{"DISC_DRIVE_A", disk}};
    if (!faults.empty()) {
      WriteText(media / "faults", faults);
      run.environment.push_back({"DISC_FAULTS_A", media / "faults"});
    }
    return Execute(run);
  }

  std::string Disk(const std::vector<uint8_t>& bytes) {
    samples::WriteFile(media / "disk.trd", bytes);
    return media / "disk.trd";
  }
};

// The sample disk's catalogue: boot, screen, game, level1 (logical tracks 12
// to 16), scores, level2 (16 to 24), readme; free space from track 24 sector 11.
TEST_F(DiskContents, NameTheFilesThatBadSectorsHurtFromTheCatalogue) {
  std::vector<uint8_t> outside = samples::MakeTrDosDisk("ZXGAMES");
  outside[3 * 16 + 15] = 200;  // level1 on logical track 200
  std::vector<uint8_t> oddName = samples::MakeTrDosDisk("ZXGAMES");
  oddName[3 * 16 + 3] = 0x90;  // a byte of the PC's code page, in a C locale
  oddName[3 * 16 + 6] = 0x1B;  // ESC, which a terminal would take as a command
  struct Case {
    const char* name;
    std::vector<uint8_t> disk;
    const char* faults;
    std::vector<std::string> summary;  // after the line of the sector counts and the checksums
    std::vector<std::string> map;      // among the map's comments
  };
  const std::vector<uint8_t> sample = ReadFile(Sample("sample.trd"));
  const std::string worn = WornFaults();
  const Case cases[] = {
      {"the worn sample disk",
       sample,
       worn.c_str(),
       {"discmill: damaged: level1  .C (1 of 64 sectors), level2  .C (1 of 118)"},
       {"# damaged: level1  .C (1 of 64 sectors), level2  .C (1 of 118)",
        "#   level1  .C from track 12 sector 12, 64 sectors: 1 not read clean: 15/11 -",
        "#   level2  .C from track 16 sector 15, 118 sectors: 1 not read clean: 24/2 -"}},
      {"bad sectors in free space only",
       sample,
       "bad 70 0 1 nodam\nbad 79 1 16 crc\nbad 0 0 12 nodam\n",
       {"discmill: every file on the disk read clean"},
       {"# every file on the disk read clean"}},
      {"a file and free space",
       sample,
       "bad 2 0 5 nodam\nbad 2 0 6 crc\nbad 70 0 1 nodam\n",
       {"discmill: damaged: game    .C (2 of 160 sectors); 1 bad sector in free space only"},
       {"#   game    .C from track 2 sector 12, 160 sectors: 2 not read clean: 4/4 - 4/5 -"}},
      {"a catalogue sector after the entries",
       sample,
       "bad 0 0 2 nodam\n",
       {"discmill: the catalogue is not clean (sector 2 of cylinder 0 side 0 did not read clean): "
        "only the files of its sector 1 can be trusted",
        "discmill: every file the catalogue still names read clean"},
       {}},
      {"the catalogue's first sector",
       sample,
       "bad 0 0 1 nodam\nbad 5 0 1 nodam\n",
       {"discmill: the catalogue is not clean (sector 1 of cylinder 0 side 0 did not read clean): "
        "none of its entries can be trusted, and no file is named"},
       {}},
      {"a name with a control code and a high byte",
       oddName,
       worn.c_str(),
       {"discmill: damaged: lev.l1. .C (1 of 64 sectors), level2  .C (1 of 118)"},
       {"#   lev.l1. .C from track 12 sector 12, 64 sectors: 1 not read clean: 15/11 -"}},
      {"an entry that points outside the image",
       outside,
       worn.c_str(),
       {"discmill: the catalogue is damaged: 1 entry points outside the image and is not trusted "
        "(level1  .C, track 200 sector 12, 64 sectors)",
        "discmill: damaged: level2  .C (1 of 118 sectors); 1 bad sector in free space only"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunMill(Disk(c.disk), c.faults);
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    std::vector<std::string> errors = Lines(outcome.errors);
    ASSERT_GE(errors.size(), 2u) << outcome.errors;
    EXPECT_EQ(std::vector<std::string>(errors.begin() + 2, errors.end()), c.summary);
    EXPECT_THAT(MapComments(work / "ZXGAMES.map"), IsSupersetOf(c.map));
  }

  // A clean disk gets no word on its files; discloom says nothing of files.
  Outcome clean = RunMill(Disk(sample), "");
  EXPECT_EQ(Lines(clean.errors).size(), 2u) << clean.errors;
  Invocation loom;
  loom.program = "discloom";
  loom.directory = work.Path();
  loom.environment = {{"DISC_DRIVE_A", Sample("sample.isd")},
                      {"DISC_FAULTS_A", Sample("worn-isdos.faults")}};
  const Outcome isdos = Execute(loom);
  EXPECT_EQ(isdos.exitStatus, 0);
  EXPECT_EQ(Lines(isdos.errors).size(), 2u) << isdos.errors;
  EXPECT_THAT(isdos.errors, Not(HasSubstr("file")));
}

// The checksums of the image, as the disk gives it back, are those of the file.
TEST_F(DiskContents, GiveTheChecksumsOfTheImageReadBack) {
  for (const bool wornDisk : {false, true}) {
    SCOPED_TRACE(wornDisk ? "worn" : "clean");
    const Outcome outcome = RunMill(Sample("sample.trd"), wornDisk ? WornFaults() : "");
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    const std::string sums = ToolChecksums(work / "ZXGAMES.trd");
    EXPECT_THAT(Lines(outcome.errors), Contains("discmill: ZXGAMES.trd: " + sums));
    EXPECT_THAT(MapComments(work / "ZXGAMES.map"), Contains("# Image read back: " + sums));
  }
}

// After a pass that reads again what the map lists as missing, the same
// findings for the image as it then stands.
TEST_F(DiskContents, AreGivenAfterAnUpdatePassToo) {
  Outcome first = RunMill(Sample("sample.trd"), WornFaults());
  ASSERT_EQ(first.exitStatus, 0) << first.errors;
  // The sector with the CRC error reads clean now; the lost one stays lost.
  Invocation pass;
  pass.program = "discmill";
  pass.arguments = {"/u"};
  pass.directory = work.Path();
  WriteText(media / "faults", "bad 12 0 3 nodam\n");
  pass.environment = {{"DISC_DRIVE_A", Sample("sample.trd")}, {"DISC_FAULTS_A", media / "faults"}};
  const Outcome second = Execute(pass);
  ASSERT_EQ(second.exitStatus, 0) << second.errors;
  const std::vector<std::string> errors = Lines(second.errors);
  EXPECT_THAT(errors, Contains("discmill: ZXGAMES.trd: " + ToolChecksums(work / "ZXGAMES.trd")));
  EXPECT_THAT(errors, Contains("discmill: damaged: level2  .C (1 of 118 sectors)"));
  const std::vector<std::string> map = MapComments(work / "ZXGAMES.map");
  EXPECT_THAT(map, Contains("# Image read back: " + ToolChecksums(work / "ZXGAMES.trd")));
  EXPECT_THAT(map, Contains("#   side 1  " + std::string(40, '+')));
}

// The DOS build computes the same checksums and names the same files.
TEST_F(DiskContents, AreTheSameFromTheDosBuild) {
  if (!DosBuildAvailable()) GTEST_SKIP() << "the DOS programs are not built here";
  std::vector<std::vector<std::string>> told;
  for (const Build build : {Build::Linux, Build::Dos}) {
    const Outcome outcome = RunMill(Sample("sample.trd"), WornFaults(), {}, build);
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    std::vector<std::string> lines;
    for (std::string line : Lines(outcome.errors)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    told.push_back(lines);
    EXPECT_THAT(lines, Contains("discmill: ZXGAMES.trd: " + ToolChecksums(work / "ZXGAMES.trd")));
  }
  EXPECT_EQ(told[0], told[1]);
}

// One column a cylinder, one row a side, one character a track side.
TEST_F(DiskContents, DrawThePictureOfTheDiskInTheMap) {
  const std::vector<std::string> axis = {
      "# cylinder  0         1         2         3",
      "#           0123456789012345678901234567890123456789",
      "# cylinder  4         5         6         7",
      "#           0123456789012345678901234567890123456789",
      "# + all read clean, c some saved with a CRC error, X some lost, ? some not read"};
  const std::string clean(40, '+');
  struct Case {
    const char* name;
    const char* faults;
    std::vector<std::string> rows;  // side 0 and 1 of the first block, then of the second
  };
  const Case cases[] = {
      {"clean", "", {clean, clean, clean, clean}},
      {"worn",
       "bad 7 1 12 crc\nbad 12 0 3 nodam\nbad 12 0 4 crc\nbad 45 1 1 idcrc\n",
       {"++++++++++++X" + std::string(27, '+'), "+++++++c" + std::string(32, '+'), clean,
        "+++++X" + std::string(34, '+')}},
      {"ended by ESC",
       "bad 2 0 1 crc\nkey 3 0 5 32\nkey 6 1 9 27\n",
       {"++c?+++" + std::string(33, '?'), "+++?++?" + std::string(33, '?'), std::string(40, '?'),
        std::string(40, '?')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunMill(Sample("sample.trd"), c.faults);
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.errors;
    const std::vector<std::string> map = MapComments(work / "ZXGAMES.map");
    std::vector<std::string> picture;
    for (size_t i = 0; i < map.size(); ++i) {
      if (map[i].rfind("# cylinder", 0) == 0) {
        picture.insert(picture.end(), map.begin() + static_cast<long>(i),
                       map.begin() + static_cast<long>(std::min(i + 4, map.size())));
      }
    }
    const std::vector<std::string> expected = {
        axis[0], axis[1], "#   side 0  " + c.rows[0], "#   side 1  " + c.rows[1],
        axis[2], axis[3], "#   side 0  " + c.rows[2], "#   side 1  " + c.rows[3]};
    EXPECT_EQ(picture, expected);
    EXPECT_THAT(map, Contains(axis[4]));
    // Standard error is no terminal here: the picture is in the map alone.
    EXPECT_THAT(outcome.errors, Not(HasSubstr("side 0")));
  }
}

// The catalogue of an image made earlier, without a drive: with the state of
// each file when the map is beside the image.
TEST_F(DiskContents, ListTheCatalogueOfAnImageMadeEarlier) {
  const Outcome worn = RunMill(Sample("sample.trd"), WornFaults());
  ASSERT_EQ(worn.exitStatus, 0) << worn.errors;
  std::filesystem::copy_file(work / "ZXGAMES.trd", media / "ZXGAMES.trd");
  std::filesystem::copy_file(work / "ZXGAMES.map", media / "ZXGAMES.map");
  std::filesystem::copy_file(work / "ZXGAMES.trd", media / "nomap.trd");
  const std::vector<std::string> files = {
      "boot      B      28     28       1     1      0",
      "screen    C   16384   6912      27     1      1",
      "game      C   24576  40960     160     2     12",
      "level1    C   32768  16384      64    12     12",
      "scores    D       0    700       3    16     12",
      "level2    C   32768  30000     118    16     15",
      "readme    C   40000   1500       6    24      5",
  };
  const std::vector<std::string> states = {
      "clean", "clean", "clean", "1 of 64 not read clean", "clean", "1 of 118 not read clean",
      "clean"};
  // The settings name no drive that could be used: --list needs none.
  const std::vector<std::pair<std::string, std::string>> noDrive = {
      {"DISC_DRIVE_A", media / "no-such.trd"}};
  for (const bool withMap : {true, false}) {
    SCOPED_TRACE(withMap ? "with its map" : "without a map");
    Invocation list;
    list.program = "discmill";
    list.arguments = {"--list", withMap ? "ZXGAMES.trd" : "nomap.trd"};
    list.directory = media.Path();
    list.environment = noDrive;
    const Outcome outcome = Execute(list);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    // With the map, what the run said of the files.
    EXPECT_EQ(
        outcome.errors,
        withMap ? "discmill: damaged: level1  .C (1 of 64 sectors), level2  .C (1 of 118)\n" : "");
    std::vector<std::string> expected = {"Disk label: [ZXGAMES], 7 files, 2165 sectors free"};
    if (withMap) expected.push_back("The states are those of the map ZXGAMES.map");
    expected.push_back(std::string("Name     Type  Start Length Sectors Track Sector") +
                       (withMap ? "  State" : ""));
    for (size_t i = 0; i < files.size(); ++i) {
      expected.push_back(withMap ? files[i] + "  " + states[i] : files[i]);
    }
    EXPECT_EQ(Screen(outcome.output), expected);
  }

  // An entry that points outside the image is marked so, and not trusted.
  std::vector<uint8_t> outside = samples::MakeTrDosDisk("ZXGAMES");
  outside[3 * 16 + 15] = 200;
  samples::WriteFile(media / "outside.trd", outside);
  Invocation damaged;
  damaged.program = "discmill";
  damaged.arguments = {"--list", "outside.trd"};
  damaged.directory = media.Path();
  const Outcome listed = Execute(damaged);
  EXPECT_EQ(listed.exitStatus, 0);
  EXPECT_THAT(
      Screen(listed.output),
      Contains("level1    C   32768  16384      64   200     12  points outside the image"));
  EXPECT_THAT(listed.errors, HasSubstr("discmill: the catalogue of outside.trd is damaged"));

  // A file that is no TR-DOS image, and one that is not there.
  WriteText(media / "notes.txt", std::string(4096, 'x'));
  Invocation bare;
  bare.program = "discmill";
  bare.arguments = {"--list"};
  bare.directory = media.Path();
  const Outcome alone = Execute(bare);
  EXPECT_EQ(alone.exitStatus, 2);
  EXPECT_EQ(alone.errors,
            "discmill: \"--list\": --list needs its IMAGE: --list IMAGE; discmill --help shows "
            "every option\n");
  for (const char* name : {"notes.txt", "missing.trd"}) {
    Invocation list;
    list.program = "discmill";
    list.arguments = {"--list", name};
    list.directory = media.Path();
    const Outcome outcome = Execute(list);
    EXPECT_EQ(outcome.exitStatus, 1) << name;
    EXPECT_THAT(outcome.errors,
                HasSubstr(std::string("discmill: ") + name +
                          (name[0] == 'n' ? " is not a TR-DOS image" : ": no such file")));
    EXPECT_EQ(outcome.output, "");
  }
}

// An image that ESC cut short ends before some files: the map says that their
// sectors were not read, and the list says so, as the run's summary did,
// rather than calling the catalogue damaged. A map that is no longer the
// image's is called stale and its states are not shown; deleted entries are
// counted apart from the files.
TEST_F(DiskContents, ListTheFilesOfACutImageAndTellAStaleMap) {
  const Outcome cut = RunMill(Sample("sample.trd"), "key 6 1 9 27\n");
  ASSERT_EQ(cut.exitStatus, 0) << cut.errors;
  std::string damaged;
  for (const std::string& line : Lines(cut.errors)) {
    if (line.rfind("discmill: damaged: ", 0) == 0) damaged = line;
  }
  ASSERT_THAT(damaged, HasSubstr("level1  .C (51 of 64 sectors), scores  .D (3 of 3)"));
  auto list = [&](const std::string& image) {
    Invocation run;
    run.program = "discmill";
    run.arguments = {"--list", image};
    run.directory = work.Path();
    return Execute(run);
  };
  const Outcome listed = list("ZXGAMES.trd");
  EXPECT_EQ(listed.exitStatus, 0) << listed.errors;
  EXPECT_EQ(Lines(listed.errors), std::vector<std::string>{damaged});
  EXPECT_EQ(Screen(listed.output),
            (std::vector<std::string>{
                "Disk label: [ZXGAMES], 7 files, 2165 sectors free",
                "The states are those of the map ZXGAMES.map",
                "Name     Type  Start Length Sectors Track Sector  State",
                "boot      B      28     28       1     1      0  clean",
                "screen    C   16384   6912      27     1      1  clean",
                "game      C   24576  40960     160     2     12  clean",
                "level1    C   32768  16384      64    12     12  51 of 64 not read",
                "scores    D       0    700       3    16     12  not read",
                "level2    C   32768  30000     118    16     15  not read",
                "readme    C   40000   1500       6    24      5  not read",
            }));

  // Another program changed the image after the map was written; and the
  // second entry of the catalogue is a deleted one.
  auto image = ReadFile(work / "ZXGAMES.trd");
  image[16] = 0x01;
  samples::WriteFile(work / "ZXGAMES.trd", image);
  const Outcome stale = list("ZXGAMES.trd");
  EXPECT_EQ(stale.exitStatus, 0) << stale.errors;
  EXPECT_EQ(stale.errors, "");
  const std::vector<std::string> rows = Screen(stale.output);
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], "Disk label: [ZXGAMES], 6 files, 1 deleted (not listed), 2165 sectors free");
  EXPECT_EQ(rows[1],
            "The map ZXGAMES.map is stale (its checksums are not the image's): its states are not "
            "shown");
  EXPECT_EQ(rows[2], "Name     Type  Start Length Sectors Track Sector");
  EXPECT_THAT(rows, Not(Contains(HasSubstr("screen"))));
  // On the disk its format names, but not in the image: no damage.
  EXPECT_THAT(rows, Contains("level1    C   32768  16384      64    12     12  past the end of the "
                             "image"));
}

// With the screen's output going to a log and standard error still the
// terminal, a line of progress there, rewritten in place, erased before the
// summary; the picture of the disk follows the summary on the terminal.
TEST_F(DiskContents, ShowProgressOnTheTerminalWhileTheScreenGoesToALog) {
  Invocation run;
  run.program = "discmill";
  run.directory = work.Path();
  run.environment = {{"DISC_DRIVE_A", Sample("sample.trd")},
                     {"DISC_FAULTS_A", Sample("worn-trdos.faults")}};
  run.atTerminal = true;
  const Outcome outcome = Execute(run);
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.terminal;
  const std::string& terminal = outcome.terminal;
  // The line as it stood once the first cylinders were read, and later.
  EXPECT_THAT(terminal,
              testing::ContainsRegex("\rcylinder 2 of 80: [0-9]+ clean, 0 not "
                                     "clean; 0:0[0-9] elapsed, about [0-9]:[0-9]{2} left"));
  EXPECT_THAT(terminal,
              testing::ContainsRegex("\rcylinder 80 of 80: [0-9]+ clean, 2 not "
                                     "clean; [0-9]:[0-9]{2} elapsed, about 0:0[0-9] left"));
  // Rewritten a few times a second of the drive's time, not after every sector.
  size_t rewrites = 0;
  for (size_t at = terminal.find("\rcylinder "); at != std::string::npos;
       at = terminal.find("\rcylinder ", at + 1)) {
    ++rewrites;
  }
  EXPECT_GT(rewrites, 20u);
  EXPECT_LT(rewrites, 600u);
  // Erased, then the summary on a clean line.
  const size_t summary = terminal.find("discmill: ZXGAMES.trd: 2558 of 2560");
  ASSERT_NE(summary, std::string::npos) << terminal;
  const size_t lastLine = terminal.rfind("\rcylinder ");
  ASSERT_LT(lastLine, summary);
  const std::string between = terminal.substr(lastLine + 1, summary - lastLine - 1);
  const size_t erased = between.find('\r');
  ASSERT_NE(erased, std::string::npos);
  EXPECT_EQ(between.substr(erased + 1, between.size() - erased - 2),
            std::string(between.size() - erased - 2, ' '));
  EXPECT_EQ(between.back(), '\r');
  EXPECT_THAT(terminal.substr(summary), HasSubstr("  side 1  +++++++c++++"));
  // None of it in the log.
  EXPECT_THAT(outcome.output, Not(HasSubstr("cylinder")));
  EXPECT_THAT(outcome.output, Not(HasSubstr("side 0")));

  // With standard output on the screen itself, the screen's own progress lines
  // are enough.
  run.outputOnTerminal = true;
  const Outcome onScreen = Execute(run);
  EXPECT_EQ(onScreen.exitStatus, 0);
  EXPECT_THAT(onScreen.terminal, Not(HasSubstr("\rcylinder")));
  EXPECT_THAT(onScreen.terminal, HasSubstr("discmill: ZXGAM001.trd: 2558 of 2560"));
}

// A later pass guesses the time left from the sectors it has still to read,
// not from the whole disk: here the last 40 cylinders, which the first run,
// ended by ESC, never read.
TEST_F(DiskContents, ShowTheTimeLeftOfALaterPassByTheSectorsItReads) {
  Invocation first;
  first.program = "discmill";
  first.directory = work.Path();
  WriteText(media / "escape.faults", "key 39 1 16 27\n");
  first.environment = {{"DISC_DRIVE_A", Sample("sample.trd")},
                       {"DISC_FAULTS_A", media / "escape.faults"}};
  ASSERT_EQ(Execute(first).exitStatus, 0);
  Invocation again;
  again.program = "discmill";
  again.arguments = {"/u"};
  again.directory = work.Path();
  again.environment = {{"DISC_DRIVE_A", Sample("sample.trd")}};
  again.atTerminal = true;
  const Outcome outcome = Execute(again);
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.terminal;
  EXPECT_THAT(outcome.terminal, HasSubstr("discmill: ZXGAMES.trd: pass 2 read 1280 of 1280"));
  EXPECT_THAT(outcome.terminal,
              testing::ContainsRegex("\rcylinder 42 of 80: [0-9]+ clean, 0 not clean; "
                                     "0:[0-9]{2} elapsed, about 0:[0-9]{2} left"));
  EXPECT_THAT(outcome.terminal,
              testing::ContainsRegex("\rcylinder 80 of 80: [0-9]+ clean, 0 not clean; "
                                     "0:[0-9]{2} elapsed, about 0:0[0-9] left"));
}

// The DOS programs, their output redirected, show it on the console.
TEST_F(DiskContents, ShowProgressOnTheDosConsoleWhileTheOutputIsRedirected) {
  if (!DosBuildAvailable()) GTEST_SKIP() << "the DOS programs are not built here";
  Invocation run;
  run.program = "discmill";
  run.build = Build::Dos;
  run.directory = work.Path();
  run.environment = {{"DISC_DRIVE_A", Sample("sample.trd")},
                     {"DISC_FAULTS_A", Sample("worn-trdos.faults")}};
  run.atTerminal = true;
  const Outcome outcome = Execute(run);
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.terminal;
  EXPECT_THAT(outcome.terminal,
              testing::ContainsRegex("\rcylinder 80 of 80: [0-9]+ clean, 2 not clean; "
                                     "[0-9]:[0-9]{2} elapsed, about 0:0[0-9] left"));
  const size_t summary = outcome.terminal.find("discmill: ZXGAMES.trd: 2558 of 2560");
  ASSERT_NE(summary, std::string::npos) << outcome.terminal;
  EXPECT_LT(outcome.terminal.rfind("\rcylinder "), summary);
  EXPECT_THAT(outcome.output, Not(HasSubstr("cylinder")));
}

}  // namespace
}  // namespace programs
