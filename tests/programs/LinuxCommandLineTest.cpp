// The Linux programs' command line as Linux users type it: each line gives the
// one run it says (the drive, the image, the cylinders, the tries, an update
// of an image made before) or is refused before any drive is touched, with
// one line on standard error that names the parameter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "SampleDisks.h"

namespace programs {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// In the arguments and the image's name, "@" stands for the run's directory
// (an absolute path, /tmp/...) and "%" for the disk image.
struct Line {
  const char* title = "";
  std::vector<std::string> arguments;
  char drive = 0;       // 'A' or 'B'; 0 for a line that is refused
  std::string image;    // the image the run writes or updates; "" in test mode
  int cylinders = 80;   // read, or in test mode the end of the TEST line
  int tries = 5;        // a sector
  bool update = false;  // a pass over the image made by the runs before
  bool test = false;    // test mode: no file
  int status = 0;       // the exit status
  std::string refusal;  // for a refused line: standard error without "discmill: "
  std::string program = "discmill";
  std::vector<std::vector<std::string>> before;  // runs made first, in the same place
  bool driveBSet = true;                         // DISC_DRIVE_B names the disk too
};

Line Runs(const char* title, std::vector<std::string> arguments, char drive, std::string image,
          int cylinders = 80, int tries = 5) {
  Line line;
  line.title = title;
  line.arguments = std::move(arguments);
  line.drive = drive;
  line.image = std::move(image);
  line.cylinders = cylinders;
  line.tries = tries;
  return line;
}

// The name is taken for the image, whose directory is not there.
Line TakesTheName(const char* title, std::vector<std::string> arguments, char drive,
                  std::string image) {
  Line line = Runs(title, std::move(arguments), drive, std::move(image));
  line.status = 3;
  return line;
}

Line Tests(const char* title, std::vector<std::string> arguments, int end, int tries = 5,
           const char* program = "discmill") {
  Line line = Runs(title, std::move(arguments), 'A', "", end, tries);
  line.test = true;
  line.program = program;
  return line;
}

Line Updates(const char* title, std::vector<std::string> arguments, char drive, std::string image,
             int tries, std::vector<std::vector<std::string>> before) {
  Line line = Runs(title, std::move(arguments), drive, std::move(image), 80, tries);
  line.update = true;
  line.before = std::move(before);
  return line;
}

Line Refused(const char* title, std::vector<std::string> arguments, const std::string& why,
             const char* program = "discmill") {
  Line line;
  line.title = title;
  line.arguments = std::move(arguments);
  line.refusal = why + "; " + program + " --help shows every option";
  line.program = program;
  line.status = 2;
  return line;
}

const std::string NoKey =
    "no key of the DOS programs (/rN /mN /tN /dN /o /f /u /h /?), nor the path of a file (which "
    "holds a second \"/\" or a \".\")";

Line WithoutDriveB(Line line) {
  line.driveBSet = false;
  return line;
}

Line UpdateOfAMissingImage() {
  Line line = Runs("a path that begins with /u", {"/updates/x.trd", "-u"}, 'A', "/updates/x.trd");
  line.update = true;
  line.status = 1;
  return line;
}

const Line lines[] = {
    Runs("no parameters", {}, 'A', "ZXGAMES.trd"),
    Runs("a name alone", {"mydisk.trd"}, 'A', "mydisk.trd"),
    Runs("a name, then the drive", {"mydisk.trd", "b:"}, 'B', "mydisk.trd"),
    Runs("options first, in both forms", {"-r", "2", "--cylinders=83", "B:", "x.trd"}, 'B', "x.trd",
         83, 2),
    Runs("a relative path", {"disks/game.trd"}, 'A', "disks/game.trd"),
    Runs("a path from here, and a DOS key", {"./game.trd", "/r9"}, 'A', "./game.trd", 80, 9),
    Runs("an absolute path, which begins with /t", {"a:", "@/game.trd"}, 'A', "@/game.trd"),
    Runs("the DOS keys in their shapes", {"b:", "x.trd", "/M5", "/r4", "/o", "/f"}, 'B', "x.trd",
         85, 4),
    Runs("/m alone", {"/m"}, 'A', "ZXGAMES.trd", 85),
    Runs("short options together", {"-of", "-r1"}, 'A', "ZXGAMES.trd", 80, 1),
    Runs("long options by a start of their names", {"--retr=7", "--cyl", "81"}, 'A', "ZXGAMES.trd",
         81, 7),
    Runs("after --, a name that begins with -", {"--", "-odd.trd"}, 'A', "-odd.trd"),
    Runs("after --, the drive is still the drive", {"-r3", "--", "b:", "-x.trd"}, 'B', "-x.trd", 80,
         3),
    WithoutDriveB(
        Runs("the disk of drive B: on the command line", {"b:", "-i", "%", "y.trd"}, 'B', "y.trd")),
    // Paths that begin as a DOS key does, taken for the image; their
    // directories are not there.
    TakesTheName("a path that begins with /r", {"/rescued/x.trd"}, 'A', "/rescued/x.trd"),
    TakesTheName("a path that begins with /m", {"b:", "/mydisks/x.trd"}, 'B', "/mydisks/x.trd"),
    TakesTheName("a path that begins with /t", {"/tapes/game.trd"}, 'A', "/tapes/game.trd"),
    UpdateOfAMissingImage(),
    // Test mode: from cylinder 80 on, no file.
    Tests("test mode", {"-t"}, 85),
    Tests("test mode to the cylinders asked for", {"--cylinders=83", "--test"}, 83),
    Tests("test mode as far as /m7", {"/t7"}, 87),
    Tests("discloom's test mode", {"/t", "-r9"}, 83, 9, "discloom"),
    // Updates: the image named, wherever the name stands.
    Updates("an update of the image named first", {"other.trd", "/u"}, 'A', "other.trd", 5,
            {{}, {"other.trd"}}),
    Updates("an update with more tries", {"-u", "-r9", "other.trd"}, 'A', "other.trd", 9,
            {{}, {"other.trd"}}),
    Updates("an update of the label's image", {"--update", "b:"}, 'B', "ZXGAMES.trd", 5,
            {{"other.trd"}, {}}),
    // Refused.
    Refused("ten tries in the DOS form", {"/r10"},
            "\"/r10\": /rN takes N from 4 to 9 (and -r N from 1 to 9)"),
    Refused("two tries in the DOS form", {"a:", "/r2"},
            "\"/r2\": /rN takes N from 4 to 9 (and -r N from 1 to 9)"),
    Refused("a DOS key twice over", {"/rr9"}, "\"/rr9\": " + NoKey),
    Refused("no DOS key", {"/x"}, "\"/x\": " + NoKey),
    Refused("a directory of the root", {"a:", "/tmp"}, "\"/tmp\": " + NoKey),
    Refused("no tries", {"-r", "0"},
            "\"-r\": the tries per sector are N from 1 to 9: -r N, --retries=N"),
    Refused("ten tries", {"--retries=10"},
            "\"--retries=10\": the tries per sector are N from 1 to 9: -r N, --retries=N"),
    Refused("the tries left out", {"x.trd", "-r"}, "\"-r\": -r needs its N: -r N"),
    Refused("two names", {"a.trd", "b.trd"},
            "\"b.trd\": a second image name, after \"a.trd\" (one run makes one image; DRIVE is "
            "a: or b:)"),
    Refused("two drives", {"a:", "b:"},
            "\"b:\": a second drive, after a: (one run reads one drive)"),
    Refused("an option there is not", {"--verbose"}, "\"--verbose\": no such option"),
    Refused("a short option there is not", {"-tV"}, "\"-tV\": no such option: -V"),
    Refused("a start of two names", {"--d=1"}, "\"--d=1\": could be --dump or --disk"),
    Refused("a value for a flag", {"--fast=yes"}, "\"--fast=yes\": --fast takes no value"),
    Refused("standard input", {"-"},
            "\"-\": no disk comes from standard input, and no image goes to standard output"),
    Refused("more cylinders than the table", {"--cylinders=88"},
            "\"--cylinders=88\": --cylinders=N takes N from 80 to 87"),
    Refused("discloom's cylinders", {"--cylinders", "86"},
            "\"--cylinders\": --cylinders=N takes N from 80 to 85", "discloom"),
    Refused("discloom's /m6", {"/m6"},
            "\"/m6\": /mN takes N from 1 to 5, reading 81 to 85 cylinders (and --cylinders=N from "
            "80 to 85)",
            "discloom"),
    Refused("test mode with no cylinder to read", {"-t", "--cylinders=80"},
            "\"--cylinders=80\": test mode reads the cylinders from 80 on, and 80 cylinders end "
            "before them"),
    Refused("test mode and an update", {"-tu"},
            "\"-tu\": an update reads into an image made earlier, and test mode makes no image: "
            "they cannot go together"),
    Refused("a list and a drive", {"--list", "x.trd", "b:"},
            "\"b:\": --list shows an image made before and reads no disk: it takes no other "
            "parameter"),
    Refused("a dump of sector 0", {"-d", "0"},
            "\"-d\": the sector of the dump is N from 1 to 9: -d N, --dump=N"),
};

std::string Place(const std::string& text, const std::string& work, const std::string& disk) {
  std::string out;
  for (const char c : text) {
    if (c == '@') {
      out += work;
    } else if (c == '%') {
      out += disk;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class LinuxCommandLine : public testing::TestWithParam<Line> {
 protected:
  Outcome Run(const Line& line, const std::vector<std::string>& arguments,
              const std::string& trace = "") {
    Invocation run;
    run.program = line.program;
    for (const std::string& argument : arguments)
      run.arguments.push_back(Place(argument, work.Path(), disk));
    run.directory = work.Path();
    run.environment = {{"DISC_DRIVE_A", disk}, {"DISC_FAULTS_A", faults}};
    if (line.driveBSet) {
      run.environment.push_back({"DISC_DRIVE_B", disk});
      run.environment.push_back({"DISC_FAULTS_B", faults});
    }
    if (!trace.empty()) run.environment.push_back({"DISC_TRACE", trace});
    return Execute(run);
  }

  void SetUp() override {
    const bool mill = GetParam().program == "discmill";
    disk = media / (mill ? "disk.trd" : "disk.isd");
    samples::WriteFile(
        disk, mill ? samples::MakeTrDosDisk("ZXGAMES", 87) : samples::MakeIsDosDisk("ZXGAMES", 87));
    // One worn sector, which a pass over the image reads again.
    faults = media / "worn.faults";
    WriteText(faults, "bad 40 1 3 crc\n");
    std::filesystem::create_directory(work / "disks");
  }

  TempDir work;
  TempDir media;
  std::string disk;
  std::string faults;
};

TEST_P(LinuxCommandLine, GivesTheRunItSays) {
  const Line& line = GetParam();
  for (const auto& first : line.before) ASSERT_EQ(Run(line, first).exitStatus, 0);
  const auto filesBefore = work.Files();
  const std::string trace = media / "trace";
  const Outcome outcome = Run(line, line.arguments, trace);
  const std::vector<std::string> screen = Screen(outcome.output);

  if (!line.refusal.empty()) {
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.errors, line.program + ": " + line.refusal + "\n");
    EXPECT_EQ(outcome.output, "") << "refused before the screen is cleared";
    EXPECT_EQ(work.Files(), filesBefore);
    EXPECT_FALSE(std::filesystem::exists(trace)) << "the controller was never reached";
    return;
  }

  EXPECT_EQ(outcome.exitStatus, line.status) << outcome.errors;
  EXPECT_THAT(screen, Contains(std::string("Drive ") + line.drive + ": is initializing..."));
  if (line.test) {
    EXPECT_THAT(screen, Contains("TEST [80.." + std::to_string(line.cylinders) + "] TRACKS MODE"));
    EXPECT_EQ(work.Files(), filesBefore);
    return;
  }
  const std::string image = Place(line.image, work.Path(), disk);
  if (!line.update) {
    EXPECT_THAT(screen, Contains("Disk name: [ZXGAMES] (" + image + ")"));
  }
  if (line.status != 0) {
    // A directory that is not there: the name was taken, and nothing made.
    if (!line.update) {
      EXPECT_EQ(screen.back(), "Runtime error 003 at CreateFile.");
    }
    if (line.update) {
      EXPECT_THAT(outcome.errors, HasSubstr(image + ": there is no such image"));
    }
    EXPECT_EQ(work.Files(), filesBefore);
    return;
  }

  const std::string path = image[0] == '/' ? image : work / image;
  const std::string map = path.substr(0, path.rfind('.')) + ".map";
  const auto bytes = ReadFile(path);
  const size_t cylinderBytes = line.program == "discmill" ? 8192 : 10240;
  EXPECT_EQ(bytes.size(), line.cylinders * cylinderBytes);
  const std::string mapText = Text(ReadFile(map));
  const std::string drive = std::string("drive ") + line.drive + ":";
  if (line.update) {
    EXPECT_THAT(mapText, HasSubstr("# Pass 2: " + drive));
    EXPECT_THAT(mapText, HasSubstr(std::to_string(line.tries) + " tries a sector; "));
    // Only that image: every other map stays as it was.
    for (const std::string& name : work.Files()) {
      if (name.size() > 4 && name.substr(name.size() - 4) == ".map" && work / name != map) {
        EXPECT_THAT(Text(ReadFile(work / name)), Not(HasSubstr("# Pass 2"))) << name;
      }
    }
  } else {
    EXPECT_THAT(mapText, HasSubstr("# Drive " + std::string(1, line.drive) + ":, cylinders 0 to " +
                                   std::to_string(line.cylinders - 1) + ","));
    EXPECT_THAT(mapText, HasSubstr("# " + std::to_string(line.tries) + " tries a sector"));
  }
}

std::string LineName(const testing::TestParamInfo<Line>& info) {
  std::string name;
  for (const char* c = info.param.title; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += *c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Lines, LinuxCommandLine, testing::ValuesIn(lines), LineName);

// --help and --version are answered before any drive is touched, whatever
// the settings.
TEST(LinuxHelp, AndVersionTouchNothing) {
  TempDir work;
  for (const std::string& program : {std::string("discmill"), std::string("discloom")}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"--help"},
          std::vector<std::string>{"b:", "-h", "x.trd"}}) {
      Invocation run;
      run.program = program;
      run.arguments = arguments;
      run.directory = work.Path();
      run.environment = {{"DISC_TRACE", work / "trace"}, {"DISC_DRIVE_A", work / "none.trd"}};
      const Outcome outcome = Execute(run);
      EXPECT_EQ(outcome.exitStatus, 0);
      EXPECT_THAT(outcome.errors, IsEmpty());
      EXPECT_THAT(work.Files(), IsEmpty()) << "no trace: the drive was never touched";
      if (arguments[0] == "--version") {
        EXPECT_EQ(outcome.output, program + " 1.15\n");
      } else {
        EXPECT_THAT(outcome.output,
                    testing::StartsWith("Usage: " + program + " [OPTION]... [DRIVE] [IMAGE]\n"));
        EXPECT_THAT(outcome.output, testing::EndsWith("The whole manual: man " + program + "\n"));
      }
    }
  }
}

// What --help says of the ranges is what the command line takes: each
// program's own cylinders and test mode, the two forms of the tries.
TEST(LinuxHelp, TellsEachProgramsRanges) {
  TempDir work;
  const struct {
    const char* program;
    std::vector<std::string> lines;
  } cases[] = {
      {"discmill",
       {"  -r, --retries=N       tries per sector: N from 1 to 9 (default 5)",
        "      --cylinders=N     read N cylinders, 0 to N-1: N from 80 to 87 (default",
        "  -t, --test            test mode: read cylinders 80 to 84 (to N-1 with",
        "  /rN                   N tries per sector, N from 4 to 9",
        "  /m, /mN               read 80+N cylinders, N from 1 to 7; /m alone reads 85"}},
      {"discloom",
       {"      --cylinders=N     read N cylinders, 0 to N-1: N from 80 to 85 (default",
        "  -t, --test            test mode: read cylinders 80 to 82 (to N-1 with",
        "  /m, /mN               read 80+N cylinders, N from 1 to 5; /m alone reads 83"}},
  };
  for (const auto& c : cases) {
    Invocation run;
    run.program = c.program;
    run.arguments = {"--help"};
    run.directory = work.Path();
    const Outcome outcome = Execute(run);
    std::vector<std::string> shown;
    size_t widest = 0;
    for (size_t at = 0, end; at < outcome.output.size(); at = end + 1) {
      end = outcome.output.find('\n', at);
      shown.push_back(outcome.output.substr(at, end - at));
      widest = std::max(widest, shown.back().size());
    }
    for (const std::string& line : c.lines) EXPECT_THAT(shown, Contains(line)) << c.program;
    EXPECT_LE(widest, 79u);
  }
}

// Every option --help shows is told of in the README and in each manual page
// (whose synopsis and options are made from the same table).
TEST(LinuxHelp, NamesNoOptionTheReadmeAndTheManualLeaveOut) {
  TempDir work;
  const auto readmeBytes = ReadFile(README_PATH);
  const std::string readme(readmeBytes.begin(), readmeBytes.end());
  for (const std::string program : {"discmill", "discloom"}) {
    const auto manualBytes = ReadFile(std::string(MANUAL_DIR) + "/" + program + ".1");
    const std::string manual(manualBytes.begin(), manualBytes.end());
    Invocation run;
    run.program = program;
    run.arguments = {"--help"};
    run.directory = work.Path();
    const std::string help = Execute(run).output;
    size_t options = 0;
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
      size_t end = at + 2;
      while (end < help.size() &&
             (std::islower(static_cast<unsigned char>(help[end])) || help[end] == '-'))
        ++end;
      if (end == at + 2) continue;  // "--" itself
      const std::string option = help.substr(at, end - at);
      ++options;
      EXPECT_THAT(readme, HasSubstr("`" + option)) << option;
      std::string roff;
      for (const char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_THAT(manual, HasSubstr("\\fB" + roff)) << program << " " << option;
    }
    EXPECT_GE(options, 11u);
  }
}

// The disk named by --disk and by the drive's setting must be one disk.
TEST(LinuxDiskOption, AndTheDrivesSettingNamingTwoDisksAreRefused) {
  TempDir work;
  Invocation run;
  run.program = "discmill";
  run.arguments = {"--disk=other.trd"};
  run.directory = work.Path();
  run.environment = {{"DISC_DRIVE_A", work / "disk.trd"}};
  const Outcome outcome = Execute(run);
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.errors,
            "discmill: --disk names other.trd for drive A:, and DISC_DRIVE_A names " +
                (work / "disk.trd") + ": name the disk one way only\n");
  EXPECT_THAT(work.Files(), IsEmpty());
}

TEST(LinuxImageName, EndingInASlashThatIsNoDirectoryIsRefused) {
  TempDir media;
  TempDir work;
  Invocation run;
  run.program = "discmill";
  run.arguments = {"nodir/"};
  run.directory = work.Path();
  run.environment = {{"DISC_DRIVE_A", media / "none.trd"}};
  const Outcome outcome = Execute(run);
  EXPECT_EQ(outcome.exitStatus, 3);
  EXPECT_THAT(outcome.errors, HasSubstr("discmill: \"nodir/\" is no directory that is there"));
  EXPECT_EQ(outcome.output, "");
}

}  // namespace
}  // namespace programs
