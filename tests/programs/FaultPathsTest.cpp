// Every way a run can go wrong, one row each: the drive, the disk, the image's
// directory, the settings, the descriptors and terminal the program is started
// with, and signals during the run. Each row says what the screen ends with, the
// exit status, what standard error says and which files the directory holds
// (each image with its map of the sectors).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "SampleDisks.h"
#include "disks/ImageBytes.h"

// Rows of the table leave the fields after the files at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace programs {
namespace {

using testing::ElementsAreArray;
using testing::HasSubstr;

constexpr size_t TrdSide = 16 * 256;

// The sample TR-DOS disk as an Extended DSK, so that what a raw image cannot
// hold (stored lengths, recorded statuses) can be laid on single sectors.
std::vector<disks_test::TrackRecord> TrDosTracks(const std::vector<uint8_t>& trd) {
  std::vector<disks_test::TrackRecord> tracks;
  for (int c = 0; c < 80; ++c) {
    for (int s = 0; s < 2; ++s) {
      disks_test::TrackRecord track;
      for (int r = 1; r <= 16; ++r) {
        const size_t at = samples::TrDosOffset(c, s, r);
        track.sectors.push_back({static_cast<uint8_t>(c), 0, static_cast<uint8_t>(r), 1, 0, 0,
                                 std::vector<uint8_t>(trd.begin() + static_cast<long>(at),
                                                      trd.begin() + static_cast<long>(at + 256))});
      }
      tracks.push_back(track);
    }
  }
  return tracks;
}

// Sector 5 of cylinder 3, side 1, as the image records it.
std::vector<uint8_t> WithOddSector(const std::vector<uint8_t>& trd,
                                   const std::function<void(disks_test::SectorRecord&)>& odd) {
  std::vector<disks_test::TrackRecord> tracks = TrDosTracks(trd);
  odd(tracks[3 * 2 + 1].sectors[4]);
  return disks_test::ExtendedDsk(80, 2, tracks);
}

enum class Image {
  None,     // no image is written
  Equal,    // the image equals the disk
  Damaged,  // the image equals the disk but for sector 5 of cylinder 3 side 1
  Prefix,   // whole track sides from the start of the disk, as far as the run came
  // How far the run comes before it learns of its end depends on the pipe:
  // it may not have made the image yet, or have written none of it.
  PrefixIfAny,
};

struct Row {
  const char* name;
  // Changes the standard run: discmill with the sample disk in drive A:.
  std::function<void(Invocation&, const TempDir& media, const TempDir& work)> prepare;
  int status;
  std::optional<std::vector<std::string>> screenEnds;  // unset: not looked at
  std::string errors;                                  // a part of standard error
  std::vector<std::string> files;
  Image image = Image::None;
  std::string screenHas;  // a row that the screen shows somewhere
};

const std::string NoLabelNoName =
    "discmill: the label sector cannot be read, so the disk gives the image no name; with a name "
    "typed for it the disk is imaged all the same: discmill a: NAME.trd\n";

const std::vector<uint8_t>& Disk() {
  static const std::vector<uint8_t> disk = samples::MakeTrDosDisk("ZXGAMES");
  return disk;
}

const std::vector<uint8_t>& LabelledDisk(const std::string& label) {
  static std::vector<std::pair<std::string, std::vector<uint8_t>>> made;
  for (const auto& [l, disk] : made)
    if (l == label) return disk;
  made.push_back({label, samples::MakeTrDosDisk(label)});
  return made.back().second;
}

void SetDisk(Invocation& run, const TempDir& media, const std::vector<uint8_t>& disk,
             const std::string& name = "disk.trd") {
  samples::WriteFile(media / name, disk);
  for (auto& [variable, value] : run.environment)
    if (variable == "DISC_DRIVE_A") value = media / name;
}

void SetFaults(Invocation& run, const TempDir& media, const std::string& faults) {
  WriteText(media / "faults", faults);
  run.environment.push_back({"DISC_FAULTS_A", media / "faults"});
}

auto Faults(const std::string& faults) {
  return [faults](Invocation& run, const TempDir& media, const TempDir&) {
    SetFaults(run, media, faults);
  };
}

// A log gets a row only when it is done: a sector that keeps its line on every
// cylinder gives the log rows all through the run, so that a reader that
// stops reading is met during the run, not only at its end.
std::string RowsAllTheWay() {
  std::string faults;
  for (int cylinder = 1; cylinder < 80; ++cylinder) {
    faults += "bad " + std::to_string(cylinder) + " 0 1 crc\n";
  }
  return faults;
}

// The reader of the output closes it after so many bytes, as "| head -c N"
// does, while the run goes on at a terminal.
auto ReaderStopsAfter(size_t bytes) {
  return [bytes](Invocation& run, const TempDir& media, const TempDir&) {
    run.atTerminal = true;
    run.stopReadingAt = bytes;
    run.closeOutput = true;
    SetFaults(run, media, RowsAllTheWay());
  };
}

auto Setting(const std::string& variable, const std::string& value) {
  return [variable, value](Invocation& run, const TempDir&, const TempDir&) {
    for (auto& [name, setting] : run.environment) {
      if (name == variable) {
        setting = value;
        return;
      }
    }
    run.environment.push_back({variable, value});
  };
}

auto OddSector(const std::function<void(disks_test::SectorRecord&)>& odd) {
  return [odd](Invocation& run, const TempDir& media, const TempDir&) {
    SetDisk(run, media, WithOddSector(Disk(), odd), "disk.dsk");
  };
}

auto Label(const std::string& label) {
  return [label](Invocation& run, const TempDir& media, const TempDir&) {
    SetDisk(run, media, LabelledDisk(label));
  };
}

auto SignalDuringTheRun(int signal, bool atTerminal) {
  return [signal, atTerminal](Invocation& run, const TempDir&, const TempDir&) {
    run.atTerminal = atTerminal;
    // Written for a screen, the output reaches this while the image is written.
    run.outputOnTerminal = true;
    run.stopReadingAt = 3000;
    run.signal = signal;
  };
}

const std::vector<std::string> InitTimeOut = {"Drive A: is initializing...",
                                              "FDC init error [Time Out]"};
const std::string BadSector = "Track: 3  Head:1  Sector: 5  .....Bad Sector";

const Row rows[] = {
    // The drive.
    {"no controller at all",
     [](Invocation& run, const TempDir&, const TempDir&) { run.environment.clear(); },
     1,
     InitTimeOut,
     "no floppy controller in this machine",
     {}},
    {"nothing at the controller's ports", Faults("no-controller\n"), 1, InitTimeOut, "", {}},
    // The READY line of a PC's drives is tied active: an empty drive is never
    // "not ready", and a read on it waits in vain for the index pulse.
    // No read answers, so nothing is known of side 1's head number.
    {"an empty drive",
     Setting("DISC_DRIVE_A", "empty"),
     1,
     {{"Drive A: is initializing...", "OK, Unexpected format", "9th sector read error [Time Out]"}},
     "",
     {}},
    {"a disk at another data rate",
     Faults("rate 500\n"),
     0,
     {{"Done."}},
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Equal,
     "OK, 500 kb/s (0)"},
    // Rate code 3 is 1 Mb/s on a PC's controller: nothing reads a 125 kb/s disk.
    {"a disk at a rate no PC reads",
     Faults("rate 125\n"),
     1,
     {{"OK, Unexpected format", "HOBETA or real TR-DOS formatted",
       "9th sector read error [Unknown Error]"}},
     "",
     {}},
    // The label sector.
    // The label sector's ID gone: the rate is found from the other IDs, and
    // with no name typed the run can only say how to give one.
    {"the label sector missing",
     Faults("missing 0 0 9\n"),
     1,
     {{"OK, 250 kb/s (2)", "HOBETA or real TR-DOS formatted",
       "9th sector read error [Sector Not Found]"}},
     NoLabelNoName,
     {}},
    // A CRC error at every try: the rate is found, and the label read says so.
    {"the label sector damaged",
     Faults("bad 0 0 9 crc\n"),
     1,
     {{"OK, 250 kb/s (2)", "HOBETA or real TR-DOS formatted",
       "9th sector read error [Bad Sector]"}},
     NoLabelNoName,
     {}},
    // What the driver reports of one sector, whose line stays on the screen.
    {"a data CRC error",
     Faults("bad 3 1 5 crc\n"),
     0,
     {{"Done."}},
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Damaged,
     BadSector + " (saved)"},
    {"an ID CRC error",
     Faults("bad 3 1 5 idcrc\n"),
     0,
     {{"Done."}},
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Damaged,
     BadSector},
    {"no data address mark",
     Faults("bad 3 1 5 nodam\n"),
     0,
     {{"Done."}},
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Damaged,
     BadSector},
    {"a sector not found",
     Faults("missing 3 1 5\n"),
     0,
     {{"Done."}},
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Damaged,
     "Track: 3  Head:1  Sector: 5  .....Sector Not Found"},
    {"a sector that reads at the third try",
     Faults("bad 3 1 5 crc 2\n"),
     0,
     {{"Done."}},
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Equal},
    {"a sector stored shorter than its size",
     OddSector([](disks_test::SectorRecord& s) { s.data.resize(100); }),
     0,
     {{"Done."}},
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Damaged,
     BadSector + " (saved)"},
    {"a sector stored empty",
     OddSector([](disks_test::SectorRecord& s) { s.data.clear(); }),
     0,
     {{"Done."}},
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Damaged,
     BadSector + " (saved)"},
    {"a sector of another size",
     OddSector([](disks_test::SectorRecord& s) { s.n = 2, s.data.resize(512); }),
     0,
     {{"Done."}},
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Damaged,
     "Track: 3  Head:1  Sector: 5  .....Sector Not Found"},
    {"a weak sector",
     OddSector([](disks_test::SectorRecord& s) {
       s.st1 = 0x20, s.st2 = 0x20;
       s.data.insert(s.data.end(), s.data.begin(), s.data.end());
     }),
     0,
     {{"Done."}},
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Damaged,
     BadSector + " (saved)"},
    // Where the image goes.
    {"the disk fills up",
     [](Invocation& run, const TempDir&, const TempDir&) { run.fileSizeLimit = 10 * TrdSide; },
     101,
     {{"Runtime error 101 at BlockWrite."}},
     "cannot write ZXGAMES.trd: File too large",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Prefix},
    {"a directory that is not there",
     [](Invocation& run, const TempDir&, const TempDir&) {
       run.arguments = {"a:", "nowhere/disk.trd"};
     },
     3,
     {{"Runtime error 003 at CreateFile."}},
     "nowhere/disk.trd",
     {}},
    {"a read-only directory",
     [](Invocation& run, const TempDir&, const TempDir& work) {
       std::filesystem::create_directory(work / "ro");
       chmod((work / "ro").c_str(), 0555);
       run.arguments = {"a:", "ro/disk.trd"};
     },
     5,
     {{"Runtime error 005 at CreateFile."}},
     "ro/disk.trd",
     {"ro"}},
    // A link where the image would go names a taken name: it is neither
    // followed nor replaced, and the image takes the next free name.
    {"a dangling link where the image would go",
     [](Invocation&, const TempDir& media, const TempDir& work) {
       symlink((media / "elsewhere").c_str(), (work / "ZXGAMES.trd").c_str());
     },
     0,
     {{"Done."}},
     "",
     {"ZXGAM001.map", "ZXGAM001.trd", "ZXGAMES.trd"},
     Image::Equal,
     "Disk name: [ZXGAMES] (ZXGAM001.trd)"},
    {"a typed name that is a link to a file",
     [](Invocation& run, const TempDir& media, const TempDir& work) {
       WriteText(media / "precious", "keep me");
       symlink((media / "precious").c_str(), (work / "mine.trd").c_str());
       run.arguments = {"a:", "mine.trd"};
     },
     0,
     {{"Done."}},
     "",
     {"mine.trd", "mine0001.map", "mine0001.trd"},
     Image::Equal,
     "Disk name: [ZXGAMES] (mine0001.trd)"},
    // The descriptors the program is started with: a closed one must not
    // become the image's.
    {"standard output closed",
     [](Invocation& run, const TempDir&, const TempDir&) { run.closedDescriptors = {1}; },
     0,
     {{}},
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Equal},
    {"standard input, output and error closed",
     [](Invocation& run, const TempDir&, const TempDir&) {
       run.closedDescriptors = {0, 1, 2};
     },
     0,
     {{}},
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Equal},
    {"standard error closed, no controller",
     [](Invocation& run, const TempDir&, const TempDir&) {
       run.environment.clear();
       run.closedDescriptors = {2};
     },
     1,
     InitTimeOut,
     "",
     {}},
    // Settings that name no disk image file: refused at once, before the drive.
    {"a FIFO as the disk",
     [](Invocation& run, const TempDir& media, const TempDir&) {
       mkfifo((media / "fifo").c_str(), 0600);
       run.environment = {{"DISC_DRIVE_A", media / "fifo"}};
     },
     2,
     {{}},
     "fifo: is a FIFO; only a regular file is read",
     {}},
    {"a FIFO as the fault script",
     [](Invocation& run, const TempDir& media, const TempDir&) {
       mkfifo((media / "fifo").c_str(), 0600);
       run.environment.push_back({"DISC_FAULTS_A", media / "fifo"});
     },
     2,
     {{}},
     "fifo: is a FIFO; only a regular file is read",
     {}},
    {"a FIFO that nothing reads as the trace",
     [](Invocation& run, const TempDir& media, const TempDir&) {
       mkfifo((media / "fifo").c_str(), 0600);
       run.environment.push_back({"DISC_TRACE", media / "fifo"});
     },
     2,
     {{}},
     "fifo: a FIFO that nothing reads",
     {}},
    // The trace is a file of its own: it never replaces one.
    {"the disk image as the trace",
     [](Invocation& run, const TempDir& media, const TempDir&) {
       run.environment.push_back({"DISC_TRACE", media / "disk.trd"});
     },
     2,
     {{}},
     "disk.trd, the file DISC_DRIVE_A names: the trace would destroy it",
     {}},
    {"the fault script as the trace",
     [](Invocation& run, const TempDir& media, const TempDir&) {
       SetFaults(run, media, "bad 3 1 5 crc\n");
       for (const auto& [name, value] : run.environment) {
         if (name == "DISC_FAULTS_A") run.environment.push_back({"DISC_TRACE", value});
       }
     },
     2,
     {{}},
     ", the file DISC_FAULTS_A names: the trace would destroy it",
     {}},
    {"a file that is there as the trace",
     [](Invocation& run, const TempDir&, const TempDir& work) {
       WriteText(work / "ZXGAMES.trd", "earlier");
       run.environment.push_back({"DISC_TRACE", "ZXGAMES.trd"});
     },
     2,
     {{}},
     "DISC_TRACE names ZXGAMES.trd, which exists already: the trace never replaces a file",
     {"ZXGAMES.trd"}},
    {"a symbolic link as the trace",
     [](Invocation& run, const TempDir& media, const TempDir& work) {
       symlink((media / "elsewhere").c_str(), (work / "trace").c_str());
       run.environment.push_back({"DISC_TRACE", work / "trace"});
     },
     2,
     {{}},
     "trace, a symbolic link: the trace follows no link",
     {"trace"}},
    {"the typed name's map as the trace",
     [](Invocation& run, const TempDir&, const TempDir& work) {
       run.arguments = {"a:", "x.trd"};
       run.environment.push_back({"DISC_TRACE", work / "x.map"});
     },
     2,
     {{}},
     "x.map, which the run is to write itself",
     {}},
    {"a trace that cannot be written",
     Setting("DISC_TRACE", "/dev/full"),
     4,
     {{"Done."}},
     "discmill: cannot write the trace /dev/full: No space left on device",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Equal},
    {"standard output on a full disk",
     [](Invocation& run, const TempDir&, const TempDir&) { run.outputFile = "/dev/full"; },
     4,
     {},
     "discmill: cannot write standard output: No space left on device; the rest of what the "
     "screen shows is not in it, and the run goes on",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Equal},
    {"a directory as the disk",
     [](Invocation& run, const TempDir& media, const TempDir&) {
       run.environment = {{"DISC_DRIVE_A", media.Path()}};
     },
     2,
     {{}},
     "is a directory; only a regular file is read",
     {}},
    {"a device as the disk",
     Setting("DISC_DRIVE_A", "/dev/null"),
     2,
     {{}},
     "/dev/null is not a floppy drive",
     {}},
    {"a device as the fault script",
     Setting("DISC_FAULTS_A", "/dev/zero"),
     2,
     {{}},
     "/dev/zero: is a character device; only a regular file is read",
     {}},
    {"faults for a drive without a disk",
     Setting("DISC_FAULTS_B", "/dev/null"),
     2,
     {{}},
     "DISC_FAULTS_B is set, but DISC_DRIVE_B is not",
     {}},
    {"a fault script of one long word",
     Faults(std::string(1 << 20, 'x') + "\n"),
     2,
     {{}},
     ":1: \"" + std::string(40, 'x') + "...\" is not a fault directive",
     {}},
    // Labels that would drive the terminal or trip up a shell.
    {"a label that sets the window title",
     Label("\x1b]2;PWN\x07"),
     0,
     {{"Done."}},
     "",
     {"R-2-PWN7.map", "R-2-PWN7.trd"},
     Image::Equal,
     "Disk name: [.]2;PWN.] (R-2-PWN7.trd)"},
    {"a label that clears the screen",
     Label("\x1b[2J"),
     0,
     {{"Done."}},
     "",
     {"R-2J.map", "R-2J.trd"},
     Image::Equal,
     "Disk name: [.[2J] (R-2J.trd)"},
    {"a label that reads as an option",
     Label("-rf *"),
     0,
     {{"Done."}},
     "",
     {"_rf-.map", "_rf-.trd"},
     Image::Equal,
     "Disk name: [-rf*] (_rf-.trd)"},
    {"a label in a DOS code page",
     Label("\x88\xa3\xe0\xeb"),
     0,
     {{"Done."}},
     "",
     {"____.map", "____.trd"},
     Image::Equal,
     "Disk name: [....] (____.trd)"},
    {"a label that reverses the text",
     Label("ab\xE2\x80\xAE"
           "cd"),
     0,
     {{"Done."}},
     "",
     {"ab___cd.map", "ab___cd.trd"},
     Image::Equal,
     "Disk name: [ab...cd] (ab___cd.trd)"},
    // Signals during the run: the terminal as it was, what was read kept in
    // the image, and the end the signal asked for.
    {"SIGINT at a terminal",
     SignalDuringTheRun(SIGINT, true),
     128 + SIGINT,
     std::nullopt,
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Prefix},
    {"SIGTERM at a terminal",
     SignalDuringTheRun(SIGTERM, true),
     128 + SIGTERM,
     std::nullopt,
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Prefix},
    {"SIGHUP at a terminal",
     SignalDuringTheRun(SIGHUP, true),
     128 + SIGHUP,
     std::nullopt,
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Prefix},
    {"SIGTERM in a pipe",
     SignalDuringTheRun(SIGTERM, false),
     128 + SIGTERM,
     std::nullopt,
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Prefix},
    {"a reader that stops early, at a terminal (| head -c 100)",
     ReaderStopsAfter(100),
     128 + SIGPIPE,
     std::nullopt,
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::PrefixIfAny},
    {"a reader that stops during the run, at a terminal",
     ReaderStopsAfter(3000),
     128 + SIGPIPE,
     std::nullopt,
     "",
     {"ZXGAMES.map", "ZXGAMES.trd"},
     Image::Prefix},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class FaultPaths : public testing::TestWithParam<Row> {};

TEST_P(FaultPaths, EndAsACarefulUserExpects) {
  const Row& row = GetParam();
  if (std::string(row.name) == "a read-only directory" && geteuid() == 0) {
    GTEST_SKIP() << "the superuser writes into a read-only directory";
  }
  TempDir media, work;
  Invocation run;
  run.program = "discmill";
  run.directory = work.Path();
  run.timeLimit = 20;
  run.environment = {{"DISC_DRIVE_A", ""}};
  SetDisk(run, media, Disk());
  row.prepare(run, media, work);
  std::vector<uint8_t> disk = ReadFile(media / "disk.trd");

  const Outcome outcome = Execute(run);
  EXPECT_EQ(outcome.exitStatus, row.status) << outcome.errors;
  EXPECT_TRUE(ReadFile(media / "disk.trd") == disk) << "the disk image was changed";
  if (row.screenEnds) {
    const std::vector<std::string> screen = Screen(outcome.output);
    const size_t count = row.screenEnds->size();
    ASSERT_GE(screen.size(), count) << outcome.output;
    if (count == 0) {
      EXPECT_TRUE(screen.empty()) << outcome.output;
    }
    EXPECT_THAT(std::vector<std::string>(screen.end() - static_cast<long>(count), screen.end()),
                ElementsAreArray(*row.screenEnds));
  }
  if (!row.screenHas.empty()) {
    EXPECT_THAT(Screen(outcome.output), testing::Contains(row.screenHas));
  }
  if (row.errors.empty()) {
    // Nothing but the run's closing summary: the sectors and their map, the
    // checksums of the image, the files the bad sectors hurt.
    static const std::regex closing(
        R"(discmill: .*; map in .*|discmill: .*: CRC-32 [0-9a-f]{8}, SHA-1 [0-9a-f]{40}|)"
        R"(discmill: damaged: .*|discmill: every file on the disk read clean)");
    size_t start = 0;
    while (start < outcome.errors.size()) {
      const size_t end = outcome.errors.find('\n', start);
      const std::string line = outcome.errors.substr(start, end - start);
      EXPECT_TRUE(std::regex_match(line, closing)) << outcome.errors;
      start = end == std::string::npos ? end : end + 1;
    }
  } else {
    EXPECT_THAT(outcome.errors, HasSubstr(row.errors));
    EXPECT_LT(outcome.errors.size(), 400u);
  }
  EXPECT_TRUE(outcome.terminalRestored);
  if (row.image == Image::PrefixIfAny && work.Files().empty()) return;
  EXPECT_THAT(work.Files(), ElementsAreArray(row.files));

  // The image is the one file that is no link.
  std::string imageName;
  for (const std::string& name : row.files) {
    if (imageName.empty() && name.size() > 4 && name.substr(name.size() - 4) == ".trd" &&
        !std::filesystem::is_symlink(work / name)) {
      imageName = name;
    }
  }
  const std::vector<uint8_t> image =
      row.image == Image::None ? std::vector<uint8_t>() : ReadFile(work / imageName);
  switch (row.image) {
    case Image::None:
      break;
    case Image::Equal:
      EXPECT_TRUE(image == disk) << "the image differs from the disk";
      break;
    case Image::Damaged: {
      ASSERT_EQ(image.size(), disk.size());
      const size_t bad = samples::TrDosOffset(3, 1, 5);
      EXPECT_TRUE(std::equal(image.begin(), image.begin() + static_cast<long>(bad), disk.begin()));
      EXPECT_TRUE(std::equal(image.begin() + static_cast<long>(bad + 256), image.end(),
                             disk.begin() + static_cast<long>(bad + 256)));
      break;
    }
    case Image::Prefix:
      EXPECT_GT(image.size(), 0u);
      [[fallthrough]];
    case Image::PrefixIfAny:
      EXPECT_LT(image.size(), disk.size());
      EXPECT_EQ(image.size() % TrdSide, 0u);
      EXPECT_TRUE(std::equal(image.begin(), image.end(), disk.begin()));
      break;
  }
  // A link in the way is left as it was, and nothing is made where it points.
  if (std::string(row.name).find("link") != std::string::npos) {
    EXPECT_FALSE(std::filesystem::exists(media / "elsewhere"));
    const std::vector<uint8_t> precious = ReadFile(media / "precious");
    EXPECT_TRUE(precious.empty() || std::string(precious.begin(), precious.end()) == "keep me");
    int links = 0;
    for (const std::string& name : row.files) links += std::filesystem::is_symlink(work / name);
    EXPECT_EQ(links, 1);
  }
}

std::string RowName(const testing::TestParamInfo<Row>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)))
      name += *c;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultPaths, testing::ValuesIn(rows), RowName);

}  // namespace
}  // namespace programs
