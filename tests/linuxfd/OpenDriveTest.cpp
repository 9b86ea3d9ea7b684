// A drive the programs cannot use is told at start-up, in words the user can
// act on, with the exit status the README gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedKernel.h"
#include "platform/linuxfd/OpenDrive.h"

namespace linuxfd::testing {
namespace {

using ::testing::HasSubstr;

// Each row scripts one fault, in the node, the open or the status probe, and checks the refusal
// through the exit status, the absent flag and pieces of the message.
TEST(OpenDrive, EveryDeviceThatCannotServeSaysWhyAndHowToMendIt) {
  struct Case {
    const char* what;
    // ScriptedKernel ignores the path it is given, so a row's path matters only for the wording
    // and has to agree with its node by hand.
    const char* path;
    DeviceNode node;
    int openError;
    int probeError;
    int exitStatus;
    bool absent;  // the drive is not there (a run that named none goes on without it)
    // Each of these must occur somewhere in the message; their order is not checked.
    std::vector<std::string> words;
  };
  // The rows that script an errno share this node, so the errno alone is what gets them refused.
  const DeviceNode fd0{true, true, FloppyMajor, 0};
  // clang-format off
  const Case cases[] = {
      {"no node", "/dev/fd1", {}, 0, 0, 2, true,
       {"/dev/fd1: no such device", "/dev/fd0"}},
      {"not a block device", "/dev/ttyS0", {true, false, 4, 64}, 0, 0, 2, false,
       {"/dev/ttyS0 is not a floppy drive"}},
      {"USB floppy drive", "/dev/sdb", {true, true, 8, 16}, 0, 0, 2, false,
       {"/dev/sdb is not a drive on a floppy controller", "USB", "ISA or PCI"}},
      {"a fixed format of a drive", "/dev/fd1u720", {true, true, FloppyMajor, 1 | 16 << 2}, 0, 0,
       2, false, {"name the drive itself: /dev/fd1"}},
      {"no permission", "/dev/fd0", fd0, EACCES, 0, 2, false,
       {"no permission to use /dev/fd0", "floppy"}},
      {"not root enough", "/dev/fd0", fd0, EPERM, 0, 2, false,
       {"no permission to use /dev/fd0"}},
      {"mounted", "/dev/fd0", fd0, EBUSY, 0, 2, false,
       {"/dev/fd0 is in use", "unmount"}},
      {"no such drive", "/dev/fd0", fd0, ENXIO, 0, 2, true,
       {"has no such drive"}},
      {"something else", "/dev/fd0", fd0, EIO, 0, 2, false,
       {"cannot open /dev/fd0: Input/output error"}},
      {"raw commands compiled out", "/dev/fd0", fd0, 0, EOPNOTSUPP, 1, false,
       {"without raw controller commands", "CONFIG_BLK_DEV_FD_RAWCMD", "stock distribution kernel",
        "scripts/floppy-module load"}},
      {"a block device of another driver", "/dev/fd0", fd0, 0, ENOTTY, 2, false,
       {"not a drive on a floppy controller"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh kernel for each row, so that no scripted error carries over to the next.
    ScriptedKernel kernel;
    kernel.node = c.node;
    kernel.openError = c.openError;
    // Command byte 0x04 is SENSE DRIVE STATUS, the probe. Rows with an earlier fault script 0
    // here, so the probe cannot be what refuses them.
    kernel.errors[0x04] = c.probeError;
    const OpenedDrive opened = OpenFloppyDrive(kernel, c.path);
    EXPECT_FALSE(opened.usable);
    EXPECT_EQ(opened.exitStatus, c.exitStatus);
    EXPECT_EQ(opened.absent, c.absent);
    for (const std::string& word : c.words) EXPECT_THAT(opened.message, HasSubstr(word));
    EXPECT_EQ(opened.message.find('\n'), std::string::npos) << "one line";
  }
}

TEST(OpenDrive, ADriveIsAskedOnlyForItsStatusWithTheMotorLeftOff) {
  struct Case {
    unsigned minor;
    int probeError;
    uint8_t unit;
  };
  // A controller that does not answer (EIO) is no reason to refuse: the run shows it.
  for (const Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{0, EIO, 0}}) {
    ScriptedKernel kernel;
    // The path below stays /dev/fd0 while the minor changes, so minor 1 giving unit 1 shows that
    // the unit comes from the node, not from the name.
    kernel.node.minor = c.minor;
    // Even a 0 makes an entry in the map, and RawCommand then returns before it fills in a reply:
    // the drive has to be found usable from the return value alone.
    kernel.errors[0x04] = c.probeError;
    const OpenedDrive opened = OpenFloppyDrive(kernel, "/dev/fd0");
    EXPECT_TRUE(opened.usable) << opened.message;
    EXPECT_EQ(opened.unit, c.unit);
    // The kernel records a command before it looks up its error, so the EIO row too must show
    // exactly one probe, with no retry. Length is 0 because no read flag is set.
    EXPECT_THAT(kernel.sent,
                ::testing::ElementsAre(SentCommand{{0x04, c.unit}, FD_RAW_NO_MOTOR, 0, 0}));
  }
}

}  // namespace
}  // namespace linuxfd::testing
