// The programs asked to read a real floppy drive that they cannot use: each
// says why on standard error before the screen is touched, writes no image and
// ends with the status the README gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <utility>
#include <vector>

#include "ProgramRun.h"
#include "SampleDisks.h"

namespace programs {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

class RealDrive : public ::testing::Test {
 protected:
  // A device node of a given kind in the test's own directory; false when this
  // machine does not let the tests make one.
  bool MakeNode(const std::string& name, unsigned major, unsigned minor) {
    return mknod((media / name).c_str(), S_IFBLK | 0600, makedev(major, minor)) == 0;
  }

  Outcome Run(std::vector<std::pair<std::string, std::string>> environment,
              std::vector<std::string> arguments = {}) {
    Invocation run;
    run.program = "discmill";
    run.arguments = std::move(arguments);
    run.directory = work.Path();
    run.environment = std::move(environment);
    return Execute(run);
  }

  TempDir media;
  TempDir work;
};

TEST_F(RealDrive, ADriveThatCannotServeIsRefusedBeforeTheScreenIsTouched) {
  if (!MakeNode("usb-floppy", 8, 16) || !MakeNode("fd0u1440", 2, 7 << 2)) {
    GTEST_SKIP() << "no device nodes can be made here";
  }
  samples::WriteFile(media / "disk.trd", samples::MakeTrDosDisk("X"));
  WriteText(media / "faults", "bad 0 0 1 crc\n");
  struct Case {
    std::vector<std::pair<std::string, std::string>> environment;
    std::string says;
  };
  const Case cases[] = {
      {{{"DISC_DRIVE_A", "/dev/fd7"}}, "/dev/fd7: no such device"},
      {{{"DISC_DRIVE_B", "/dev/null"}}, "/dev/null is not a floppy drive"},
      {{{"DISC_DRIVE_A", media / "usb-floppy"}},
       media / "usb-floppy is not a drive on a floppy controller"},
      {{{"DISC_DRIVE_A", media / "fd0u1440"}}, "name the drive itself: /dev/fd0"},
      {{{"DISC_DRIVE_A", media / "usb-floppy"}, {"DISC_DRIVE_B", media / "disk.trd"}},
       "a run reads real drives or the emulated one, not both"},
      {{{"DISC_DRIVE_A", media / "usb-floppy"}, {"DISC_FAULTS_A", media / "faults"}},
       "DISC_FAULTS_A is for the emulated drive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const Outcome outcome = Run(c.environment);
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_THAT(outcome.errors, ::testing::StartsWith("discmill: "));
    EXPECT_THAT(outcome.errors, HasSubstr(c.says));
    EXPECT_THAT(outcome.output, IsEmpty());
    EXPECT_THAT(work.Files(), IsEmpty());
  }
}

TEST_F(RealDrive, TheHelpNeedsNoDrive) {
  const Outcome outcome = Run({{"DISC_DRIVE_A", "/dev/fd7"}}, {"/h"});
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
  EXPECT_THAT(Screen(outcome.output), ::testing::Contains("DISCMILL.EXE drive|key <file> <keys>"));
}

}  // namespace
}  // namespace programs
