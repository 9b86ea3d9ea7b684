// What each program says before it touches the drive: the banner, and the help.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"

namespace programs {
namespace {

std::vector<std::string> Help(const std::string& exe, const std::string& title, bool mill) {
  const std::string separator(74, '-');
  return {
      title,
      "Images ZX Spectrum disks in a PC floppy drive; report faults to the maintainers",
      "Free software: copy it, change it and give it away",
      separator,
      exe + " drive|key <file> <keys>",
      " - key /dN try to show dump of track 0 head 0 sector N",
      "   by default N=1, means /d is the same /d1",
      " - key /o enable MotorOff method each 4,6,8 tries",
      " - key /rN set max tries to read bad sector",
      "   by default N=5",
      " - key /mN enable 8N tracks, N = 1..5 means 81-85 tracks",
      "   /m is the same /m3 for 83",
      "by default drive [A:], file name gets from disk name",
      separator,
      "Examples:",
      exe + " /m5          - dump disk A: names as DiskName with max tracks",
      exe + " b:           - dump disk B: names as DiskName",
      exe + " a: MYDSK     - dump disk A: names as MYDSK",
      exe + " a: MYDSK /m2 - dump disk A: names as MYDSK with 82 tracks",
      exe + " a: /d9       - dump disk A: names as DiskName with dump sector 9",
      exe + " /d /r2       - dump disk A: names as DiskName with dump sector 1",
      "                            and 2 retries to read bad sectors",
      // The keys the lines before never told of.
      "More keys:",
      " - key /u update an image made before: read again what its map lists as bad",
      " - key /f read the sectors of a track in the order they pass under the head",
      " - key /t test mode: read tracks from 80 on, as far as /mN would, no file",
      mill ? " - key --list <file> show the files of a TR-DOS image, with no drive"
           : " - key --list <file> (in DISCMILL) show the files of a TR-DOS image",
      separator,
  };
}

class HelpScreen : public testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (GetParam() == Build::Dos && !DosBuildAvailable())
      GTEST_SKIP() << "the DOS programs are not built here (a sanitizer build, or no compiler "
                      "for 16-bit x86)";
  }
};

// "/h" first, or "/?" anywhere: the banner, the help's eighteen lines as they
// have always stood, the lines of the keys they leave out, and nothing more:
// the drive is never touched and no file is made.
TEST_P(HelpScreen, EachProgramPrintsTheBannerAndTheFullHelpWithItsOwnName) {
  TempDir work;
  TempDir media;
  const struct {
    const char* program;
    const char* exe;
    const char* title;
  } programs[] = {
      {"discmill", "DISCMILL.EXE", "Brackenfold v1.15  Reading TR-DOS floppy disk"},
      {"discloom", "DISCLOOM.EXE", "Brackenfold v1.15  Reading iS-DOS floppy disk"},
  };
  const std::vector<std::string> requests[] = {{"/h", "/m5"}, {"/H"}, {"/?"}, {"b:", "/?"}};
  for (const auto& p : programs) {
    for (const auto& request : requests) {
      SCOPED_TRACE(std::string(p.program) + " " + request.back());
      const std::string trace = media / "trace";
      std::filesystem::remove(trace);
      Invocation run;
      run.program = p.program;
      run.build = GetParam();
      run.arguments = request;
      run.directory = work.Path();
      run.outputOnTerminal = true;
      run.environment = {{"DISC_DRIVE_A", std::string(SAMPLES_DIR) + "/sample.trd"},
                         {"DISC_DRIVE_B", std::string(SAMPLES_DIR) + "/sample.trd"},
                         {"DISC_TRACE", trace}};
      const Outcome outcome = Execute(run);
      EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
      const bool mill = std::string(p.program) == "discmill";
      EXPECT_THAT(Screen(outcome.output), testing::ElementsAreArray(Help(p.exe, p.title, mill)));
      // Lines end in CR LF, and the help ends with an empty line.
      EXPECT_THAT(outcome.output, testing::EndsWith(std::string(74, '-') + "\r\n\r\n"));
      EXPECT_TRUE(work.Files().empty());
      // Not one command reached the controller (the runner of the DOS
      // programs writes the trace's last line whatever the program did).
      const auto traced = ReadFile(trace);
      EXPECT_THAT(std::string(traced.begin(), traced.end()),
                  testing::Not(testing::HasSubstr("DOR")));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, HelpScreen, testing::Values(Build::Linux, Build::Dos),
                         BuildName<testing::TestParamInfo<Build>>);

}  // namespace
}  // namespace programs
