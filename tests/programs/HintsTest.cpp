// One line on standard error where users get stuck: a disk of the other
// program's format, drive B: with nothing behind it, no floppy driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ProgramRun.h"

namespace programs {
namespace {

using testing::HasSubstr;
using testing::Not;

std::string Sample(const std::string& name) { return std::string(SAMPLES_DIR) + "/" + name; }

TEST(Hints, TellWhereAUserIsStuck) {
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    const char* hint;  // a whole line of standard error
  };
  const Case cases[] = {
      {"an iS-DOS disk in discmill",
       "discmill",
       {},
       {{"DISC_DRIVE_A", Sample("sample.isd")}},
       "discmill: If this is an iS-DOS disk, discloom reads it"},
      {"a TR-DOS disk in discloom",
       "discloom",
       {},
       {{"DISC_DRIVE_A", Sample("sample.trd")}},
       "discloom: If this is a TR-DOS disk, discmill reads it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    Invocation run;
    run.program = c.program;
    run.arguments = c.arguments;
    run.directory = work.Path();
    run.environment = c.environment;
    const Outcome outcome = Execute(run);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_THAT(outcome.errors, HasSubstr(std::string(c.hint) + "\n"));
  }

  // On the emulated PC, a drive the settings leave out has nothing behind it:
  // the run is refused at once, instead of probing it for every rate and try.
  {
    TempDir work;
    Invocation lone;
    lone.program = "discmill";
    lone.arguments = {"b:"};
    lone.directory = work.Path();
    lone.environment = {{"DISC_DRIVE_A", Sample("sample.trd")}, {"DISC_CLOCK", "real"}};
    const Outcome outcome = Execute(lone);
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.errors,
              "discmill: drive B: is chosen, but nothing is set up for it (DISC_DRIVE_A names "
              "only the other drive): name its disk image with --disk=FILE or in DISC_DRIVE_B, "
              "or the floppy drive's device\n");
    EXPECT_EQ(outcome.output, "");
    EXPECT_THAT(work.Files(), testing::IsEmpty());
  }

  // Not where they do not apply: the right program, drive B: set up.
  TempDir work;
  Invocation right;
  right.program = "discmill";
  right.arguments = {"b:"};
  right.directory = work.Path();
  right.environment = {{"DISC_DRIVE_B", Sample("sample.trd")}};
  const Outcome outcome = Execute(right);
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
  EXPECT_THAT(outcome.errors, Not(HasSubstr("If this is")));
  EXPECT_THAT(outcome.errors, Not(HasSubstr("nothing is set up")));

  // No drive at all (there is no /dev/fd0 here): the floppy module and the
  // firmware setup.
  if (access("/dev/fd0", F_OK) == 0) GTEST_SKIP() << "this machine has /dev/fd0";
  Invocation none;
  none.program = "discmill";
  none.directory = work.Path();
  const Outcome bare = Execute(none);
  EXPECT_THAT(bare.errors, HasSubstr("load the kernel's floppy module (sudo modprobe floppy), with "
                                     "the drive enabled in the PC's firmware setup\n"));
}

}  // namespace
}  // namespace programs
