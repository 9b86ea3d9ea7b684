// What the Linux programs answer the way Linux users expect: --help and
// --version as the one parameter, before any drive is touched, and a word on
// standard error when a host path is taken for a DOS-style option.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ProgramRun.h"

namespace programs {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

class HostConventions : public testing::Test {
 protected:
  Outcome Run(const std::string& program, const std::vector<std::string>& arguments,
              std::vector<std::pair<std::string, std::string>> environment = {}) {
    Invocation run;
    run.program = program;
    run.arguments = arguments;
    run.directory = work.Path();
    run.environment = std::move(environment);
    return Execute(run);
  }
  TempDir work;
};

TEST_F(HostConventions, VersionNamesTheProgramAndTouchesNothing) {
  for (const std::string& program : {std::string("discmill"), std::string("discloom")}) {
    const Outcome outcome = Run(program, {"--version"}, {{"DISC_TRACE", work / "trace"}});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.output, program + " 1.15\n");
    EXPECT_THAT(outcome.errors, IsEmpty());
    EXPECT_THAT(work.Files(), IsEmpty()) << "no trace: the drive was never touched";
  }
}

TEST_F(HostConventions, HelpIsTheDosHelpWithAPointerToTheManual) {
  const Outcome dosHelp = Run("discloom", {"/h"});
  // An unusable setting does not matter: the machine is never made.
  const Outcome help = Run("discloom", {"--help"}, {{"DISC_DRIVE_A", work / "no-such.isd"}});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_THAT(help.errors, IsEmpty());
  EXPECT_EQ(help.output, dosHelp.output + "The whole manual: man discloom\n");
  EXPECT_THAT(work.Files(), IsEmpty());
}

TEST_F(HostConventions, EveryOtherParameterKeepsItsDosMeaning) {
  // "-h" and "--help" among others are no help: they are skipped and the run
  // starts (here on a machine without a controller).
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-h"}, std::vector<std::string>{"--help", "a:"}}) {
    const Outcome outcome = Run("discmill", arguments);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_THAT(Screen(outcome.output).back(), "FDC init error [Time Out]");
  }
}

TEST_F(HostConventions, OnlyAFirstParameterOfExactlySlashHIsTheHelp) {
  // "/help" is skipped like any parameter that means nothing, and the run
  // starts on the drive the settings name.
  TempDir media;
  const std::string disk = media / "disk.trd";
  std::vector<uint8_t> bytes(655360, 0);
  FILE* file = std::fopen(disk.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  const Outcome outcome = Run("discmill", {"/help", "/t9"}, {{"DISC_DRIVE_A", disk}});
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
  EXPECT_THAT(Screen(outcome.output), testing::Contains("OK, 250 kb/s (2)"));
}

TEST_F(HostConventions, AHostPathTakenForAnOptionIsPointedOut) {
  struct Case {
    std::string parameter;
    std::string meaning;
  };
  const Case cases[] = {
      {"/tapes/game.trd",
       "the option /t: test mode, reading cylinders from 80 on and writing no "
       "image"},
      {"/rescued/x.trd", "the option /r: the tries per sector"},
      {"/home/me/x.trd", "no option at all, and is skipped"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run("discmill", {"a:", c.parameter});
    EXPECT_THAT(outcome.errors, HasSubstr("discmill: \"" + c.parameter + "\" is taken as " +
                                          c.meaning + "; an image name must not begin with \"/\""));
  }
  // Options themselves are not paths.
  const Outcome plain = Run("discmill", {"/m5", "/d9"});
  EXPECT_THAT(plain.errors, testing::Not(HasSubstr("is taken as")));
}

// A parameter out of its place keeps its DOS meaning, and the program says
// what it understood and what was probably meant, before any drive is touched
// (here there is none).
TEST_F(HostConventions, MisplacedParametersAreTold) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> hints;
  };
  const std::string dash =
      "options begin with \"/\" (discmill /h for the help); --help and "
      "--version work only as the one parameter";
  const Case cases[] = {
      {{"mydisk.trd"},
       {"\"mydisk.trd\" is skipped: the first parameter is the drive, and the image is named "
        "after the disk label; for this name: discmill a: mydisk.trd"}},
      {{"/r9", "a:", "mydisk.trd"},
       {"\"a:\" is taken as the image name: the drive comes first (discmill a: ...)",
        "\"mydisk.trd\" is skipped: only the second parameter names the image"}},
      {{"-h"}, {"\"-h\" is skipped: " + dash}},
      {{"--HELP"}, {"\"--HELP\" is skipped: " + dash}},
      {{"-V"}, {"\"-V\" is skipped: " + dash}},
      {{"a:", "--verbose"}, {"\"--verbose\" is taken as the image name: " + dash}},
      {{"--help", "x"}, {"\"--help\" is skipped: " + dash}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run("discmill", c.arguments);
    for (const std::string& hint : c.hints) {
      EXPECT_THAT(outcome.errors, HasSubstr("discmill: " + hint + "\n"));
    }
  }
  const Outcome plain = Run("discmill", {"b:", "mydisk.trd", "/m5", "/d9"});
  EXPECT_THAT(plain.errors, testing::Not(HasSubstr("skipped")));
  EXPECT_THAT(plain.errors, testing::Not(HasSubstr("taken as")));
}

TEST_F(HostConventions, ANameEndingInASlashThatIsNoDirectoryIsRefused) {
  TempDir media;
  const Outcome outcome = Run("discmill", {"a:", "nodir/"}, {{"DISC_DRIVE_A", media / "none.trd"}});
  EXPECT_EQ(outcome.exitStatus, 3);
  EXPECT_THAT(outcome.errors, HasSubstr("discmill: \"nodir/\" is no directory that is there"));
  EXPECT_EQ(outcome.output, "");
}

}  // namespace
}  // namespace programs
