// Fault scripts: reading every directive, refusing what is not understood with
// the file and line, and laying the faults on a disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include "disks/ImageBytes.h"
#include "platform/emulated/DiskImage.h"
#include "platform/emulated/FaultScript.h"

namespace disks_test {
namespace {

using namespace emulated;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// EXPECT is used because gtest's ASSERT macros need a function returning void. After a failed
// parse the test therefore goes on with whatever the script holds.
FaultScript Parsed(const std::string& text) {
  FaultScript script;
  std::string error;
  EXPECT_TRUE(ParseFaultScript(text, "faults.txt", script, error)) << error;
  return script;
}

// The text mixes the forms a line may take: a CR LF ending, leading blanks, a comment after the
// directive, capitals, and a last line without a newline.
TEST(FaultScriptParseTest, ReadsEveryDirectiveAndSkipsCommentsAndBlankLines) {
  const FaultScript script = Parsed(
      "# a worn disk\n"
      "\n"
      "bad 3 1 9 crc 2\r\n"
      "  bad 0 0 1 idcrc   # every read\n"
      "BAD 79 0 16 NoDam 1\n"
      "missing 5 0 12\n"
      "side1-head 0\n"
      "layout sequential\n"
      "layout interleave from 40\n"
      "rate 300\n"
      "key 10 1 1 27\n"
      "no-controller");
  ASSERT_EQ(script.bad.size(), 3u);
  EXPECT_EQ(script.bad[0].cylinder, 3);
  EXPECT_EQ(script.bad[0].side, 1);
  EXPECT_EQ(script.bad[0].sector, 9);
  EXPECT_EQ(script.bad[0].fault, SectorFault::DataCrc);
  EXPECT_EQ(script.bad[0].reads, 2);
  EXPECT_EQ(script.bad[1].fault, SectorFault::IdCrc);
  // A fault written without a count is kept as -1, which stands for failing on every read.
  EXPECT_EQ(script.bad[1].reads, -1);
  EXPECT_EQ(script.bad[2].fault, SectorFault::NoDataMark);
  EXPECT_EQ(script.bad[2].cylinder, 79);
  ASSERT_EQ(script.missing.size(), 1u);
  EXPECT_EQ(script.missing[0].cylinder, 5);
  EXPECT_EQ(script.missing[0].sector, 12);
  EXPECT_EQ(script.sideOneHead, 0);
  ASSERT_EQ(script.layouts.size(), 2u);
  EXPECT_EQ(script.layouts[0].layout, FaultScript::Layout::Sequential);
  // A layout without "from" starts at cylinder 0. Both layouts are kept in the order written, so
  // the second can take over from cylinder 40.
  EXPECT_EQ(script.layouts[0].fromCylinder, 0);
  EXPECT_EQ(script.layouts[1].layout, FaultScript::Layout::Interleave);
  EXPECT_EQ(script.layouts[1].fromCylinder, 40);
  EXPECT_EQ(script.rateKbps, 300u);
  ASSERT_EQ(script.keys.size(), 1u);
  EXPECT_EQ(script.keys[0].cylinder, 10);
  EXPECT_EQ(script.keys[0].side, 1);
  EXPECT_EQ(script.keys[0].sector, 1);
  EXPECT_EQ(script.keys[0].code, 27);
  EXPECT_TRUE(script.noController);
}

TEST(FaultScriptParseTest, AnEmptyScriptChangesNothing) {
  const FaultScript script = Parsed("# nothing\n\n   \n");
  EXPECT_TRUE(script.bad.empty());
  EXPECT_TRUE(script.missing.empty());
  EXPECT_TRUE(script.keys.empty());
  // Head 0 is a valid setting for side one, so "not given" has to be -1 here, while a rate of 0
  // can serve as "not given".
  EXPECT_EQ(script.sideOneHead, -1);
  EXPECT_TRUE(script.layouts.empty());
  EXPECT_EQ(script.rateKbps, 0u);
  EXPECT_FALSE(script.noController);
}

TEST(FaultScriptParseTest, ALineNotUnderstoodNamesTheFileAndLine) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"wobble 1", "faults.txt:3: \"wobble\" is not a fault directive"},
      {"bad 1 0 9", "faults.txt:3: \"bad\" takes the form: bad C S R crc|weak|idcrc|nodam [N]"},
      {"bad 1 0 9 crc 2 3", "takes the form: bad C S R"},
      {"bad 1 2 9 crc", "faults.txt:3: the side must be a number from 0 to 1, not \"2\""},
      {"bad x 0 9 crc", "the cylinder must be a number from 0 to 255, not \"x\""},
      {"bad 256 0 9 crc", "the cylinder must be a number from 0 to 255"},
      {"bad 1 0 -9 crc", "the sector number must be a number"},
      {"bad 1 0 9 rust", "\"rust\" is not a sector fault (crc, weak, idcrc or nodam)"},
      {"bad 1 0 9 crc 0", "the number of failing reads must be a number from 1"},
      {"missing 1 0", "\"missing\" takes the form: missing C S R"},
      {"side1-head 2", "the head number must be a number from 0 to 1"},
      {"side1-head", "takes the form: side1-head 0|1"},
      {"layout spiral", "\"spiral\" is not a layout (interleave or sequential)"},
      {"layout sequential 40", "takes the form: layout interleave|sequential [from C]"},
      {"layout sequential at 40", "takes the form: layout interleave|sequential [from C]"},
      {"layout sequential from 256", "the cylinder must be a number from 0 to 255"},
      {"rate 1000", "the data rate must be 125, 250, 300 or 500 kb/s, not \"1000\""},
      {"rate fast", "the data rate must be"},
      {"key 1 0 9 256", "the key code must be a number from 0 to 255"},
      {"key 1 0 9", "takes the form: key C S R CODE"},
      {"no-controller now", "takes the form: no-controller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FaultScript script;
    // The good second line asks for 250, so finding 125 afterwards shows that nothing parsed
    // before the error reached the caller's script.
    script.rateKbps = 125;
    std::string error;
    EXPECT_FALSE(ParseFaultScript(std::string("# header\nrate 250\n") + c.line + "\n", "faults.txt",
                                  script, error));
    EXPECT_THAT(error, HasSubstr(c.error));
    // Searching backwards from position 0 can match at the very start alone, so this tests that
    // the message begins with the file and line.
    EXPECT_EQ(error.rfind("faults.txt:3: ", 0), 0u) << error;
    EXPECT_EQ(script.rateKbps, 125u) << "a failed script leaves the old one";
  }
}

TEST(FaultScriptParseTest, AScriptFileIsReadAndItsNameAppearsInErrors) {
  const std::string path = ::testing::TempDir() + "disks_faults.txt";
  FILE* file = fopen(path.c_str(), "wb");
  fputs("bad 0 0 9 crc 3\nmissing 1 0\n", file);
  fclose(file);
  FaultScript script;
  std::string error;
  EXPECT_FALSE(LoadFaultScriptFile(path, script, error));
  EXPECT_EQ(error.rfind(path + ":2: ", 0), 0u) << error;
  remove(path.c_str());

  // The file has just been removed, so the same path now tests a script that cannot be opened.
  EXPECT_FALSE(LoadFaultScriptFile(path, script, error));
  EXPECT_THAT(error, HasSubstr(path + ": cannot open"));
}

// --- laying the faults on a disk ---

Disk TrDosDisk() {
  // Each call builds a new disk of 80 cylinders, so a test can lay faults on it without affecting
  // another.
  Disk disk;
  std::string error;
  EXPECT_TRUE(LoadTrd(TrdImage(80), disk, error)) << error;
  return disk;
}

// The pointer leads into the track's own list of sectors, so it holds no longer than that list
// stays unchanged. An ID that is not on the track gives null; the tests dereference the result
// directly where they know the sector exists.
const DiskSector* Find(Disk& disk, int cylinder, int side, int r) {
  for (const DiskSector& s : disk.Track(cylinder, side)->sectors) {
    if (s.r == r) return &s;
  }
  return nullptr;
}

// Lists the sector numbers as they are stored, which is the order they pass under the head, not
// numeric order.
std::vector<int> PhysicalOrder(Disk& disk, int cylinder, int side) {
  std::vector<int> order;
  for (const DiskSector& s : disk.Track(cylinder, side)->sectors) order.push_back(s.r);
  return order;
}

// False can come from the parser or from laying the faults on the disk. Tests that expect a
// failure check the error text to tell which one refused.
bool Apply(const std::string& text, Disk& disk, std::string& error) {
  FaultScript script;
  if (!ParseFaultScript(text, "faults.txt", script, error)) return false;
  return ApplyDiskFaults(script, disk, error);
}

TEST(FaultScriptApplyTest, BadSectorsCarryTheirFaultAndItsNumberOfReads) {
  Disk disk = TrDosDisk();
  std::string error;
  ASSERT_TRUE(Apply("bad 3 1 9 crc 2\nbad 0 0 1 nodam\n", disk, error)) << error;
  const DiskSector* worn = Find(disk, 3, 1, 9);
  EXPECT_EQ(worn->fault, SectorFault::DataCrc);
  EXPECT_EQ(worn->faultReads, 2);
  EXPECT_EQ(Find(disk, 0, 0, 1)->fault, SectorFault::NoDataMark);
  EXPECT_EQ(Find(disk, 0, 0, 1)->faultReads, -1);
  EXPECT_EQ(Find(disk, 3, 0, 9)->fault, SectorFault::None) << "the other side is untouched";

  // Reading uses up the fault's count, so the reads are made on a copy and the disk's own sector
  // keeps its 2. The first two reads fail and the third is good.
  DiskSector copy = *worn;
  EXPECT_TRUE(ReadSectorOnce(copy).dataCrcError);
  EXPECT_TRUE(ReadSectorOnce(copy).dataCrcError);
  EXPECT_FALSE(ReadSectorOnce(copy).dataCrcError);
}

// A weak sector gives its data with a CRC error and a different pair of its
// first ten bytes inverted on each read, five reads round; faults written one
// after another for one sector act in that order.
TEST(FaultScriptApplyTest, WeakDataVariesFromReadToReadAndFaultsFollowEachOther) {
  Disk disk = TrDosDisk();
  std::string error;
  ASSERT_TRUE(Apply("bad 2 0 5 weak\nbad 4 1 3 crc 2\nbad 4 1 3 nodam 1\n", disk, error)) << error;
  DiskSector weak = *Find(disk, 2, 0, 5);
  // The recorded bytes are copied out before the first read, so each reading is compared with what
  // the image held.
  const std::vector<uint8_t> recorded = weak.copies.at(0);
  // Six reads are one more than the cycle of five, so the last must repeat the pattern of the
  // first.
  for (int read = 0; read < 6; ++read) {
    SCOPED_TRACE(read);
    const SectorReading reading = ReadSectorOnce(weak);
    ASSERT_TRUE(reading.dataCrcError);
    ASSERT_NE(reading.data, nullptr);
    std::vector<size_t> inverted;
    for (size_t i = 0; i < recorded.size(); ++i) {
      // No byte equals its own complement, so a byte counted as inverted cannot also be an
      // unchanged one.
      if ((*reading.data)[i] == static_cast<uint8_t>(~recorded[i]))
        inverted.push_back(i);
      else
        EXPECT_EQ((*reading.data)[i], recorded[i]) << i;
    }
    // Read 0 inverts bytes 0 and 1, read 4 inverts bytes 8 and 9, and read 5 is back at 0 and 1.
    const size_t first = static_cast<size_t>(read % 5) * 2;
    EXPECT_THAT(inverted, ElementsAre(first, first + 1));
  }

  // Both directives name the same sector, and the second waits until the first is used up: two CRC
  // errors, then one missing data mark, then a good fourth read.
  DiskSector worn = *Find(disk, 4, 1, 3);
  EXPECT_TRUE(ReadSectorOnce(worn).dataCrcError);
  EXPECT_TRUE(ReadSectorOnce(worn).dataCrcError);
  EXPECT_TRUE(ReadSectorOnce(worn).noDataMark);
  const SectorReading clean = ReadSectorOnce(worn);
  EXPECT_FALSE(clean.dataCrcError || clean.noDataMark || clean.idCrcError);
}

TEST(FaultScriptApplyTest, AMissingSectorLeavesAGapWhereItStood) {
  Disk disk = TrDosDisk();
  std::string error;
  // Naming the same sector twice is accepted, although the first directive has already taken it
  // away.
  ASSERT_TRUE(Apply("missing 5 0 10\nmissing 5 0 10\n", disk, error)) << error;
  // Sector 10 stood between 2 and 3 in the interleaved order. The others keep their places
  // relative to each other and are not laid out again.
  EXPECT_THAT(PhysicalOrder(disk, 5, 0),
              ElementsAreArray({1, 9, 2, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16}));
  EXPECT_EQ(disk.Track(5, 1)->sectors.size(), 16u);
}

TEST(FaultScriptApplyTest, SideOneHeadRateAndLayoutChangeTheWholeDisk) {
  Disk disk = TrDosDisk();
  std::string error;
  ASSERT_TRUE(Apply("side1-head 1\nrate 300\nlayout sequential\nmissing 0 1 2\n", disk, error))
      << error;
  for (int c = 0; c < disk.cylinders; ++c) {
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(testing::Message() << "cylinder " << c << " side " << side);
      EXPECT_EQ(disk.Track(c, side)->dataRateKbps, 300u);
      // With side1-head 1 the head in the IDs equals the side: 0 on side 0, which the directive
      // does not concern, and 1 on side 1.
      for (const DiskSector& s : disk.Track(c, side)->sectors) EXPECT_EQ(s.h, side);
    }
  }
  EXPECT_THAT(PhysicalOrder(disk, 7, 0),
              ElementsAreArray({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  // Laid out first, then the ID taken away.
  EXPECT_THAT(PhysicalOrder(disk, 0, 1),
              ElementsAreArray({1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

  // A disk whose interleave changes half-way.
  Disk changing = TrDosDisk();
  // The starting cylinder is included: cylinder 2 keeps the interleave and cylinder 3 is the first
  // in sequence.
  ASSERT_TRUE(Apply("layout sequential from 3\n", changing, error)) << error;
  EXPECT_THAT(PhysicalOrder(changing, 2, 1),
              ElementsAreArray({1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16}));
  EXPECT_THAT(PhysicalOrder(changing, 3, 0),
              ElementsAreArray({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

  Disk isDos;
  ASSERT_TRUE(LoadIsd(IsdImage(2), isDos, error)) << error;
  ASSERT_TRUE(Apply("layout interleave\nside1-head 0\n", isDos, error)) << error;
  // The first half of the numbers, rounded up, takes every other place and the rest fill the gaps:
  // 1, 2, 3 with 4 and 9 between them. Sixteen sectors follow the same pattern, with 9 to 16
  // between 1 to 8.
  EXPECT_THAT(PhysicalOrder(isDos, 1, 1), ElementsAre(1, 4, 2, 9, 3));
  EXPECT_EQ(Find(isDos, 1, 1, 9)->h, 0);
  // The data must move with its ID. Sector 9 is the fifth in the numbering, so its contents are
  // still those tagged 5, though it now lies fourth on the track.
  EXPECT_EQ(Find(isDos, 1, 1, 9)->copies[0], TaggedSector(1, 1, 5, 1024));
}

TEST(FaultScriptApplyTest, ADirectiveNamingASectorTheDiskLacksFailsAndLeavesTheDiskAsItWas) {
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"bad 80 0 1 crc", "bad 80 0 1: the disk has no cylinder 80 side 0 (it has 80 cylinders"},
      {"bad 0 0 17 crc", "bad 0 0 17: cylinder 0 side 0 has no sector 17"},
      {"missing 2 1 0", "missing 2 1 0: cylinder 2 side 1 has no sector 0"},
      {"key 90 0 1 27", "key 90 0 1: the disk has no cylinder 90"},
      {"key 0 1 17 27", "key 0 1 17: cylinder 0 side 1 has no sector 17"},
  };
  // The key directives change nothing on the disk, yet the sectors they name are checked in the
  // same way.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Disk disk = TrDosDisk();
    std::string error;
    // Two valid directives come before the failing one. The rate still at 250 and sector 1 still
    // without a fault show that the whole script is checked before anything is changed.
    EXPECT_FALSE(Apply(std::string("rate 500\nbad 1 0 1 crc\n") + c.script, disk, error));
    EXPECT_THAT(error, HasSubstr(c.error));
    EXPECT_EQ(disk.Track(0, 0)->dataRateKbps, 250u);
    EXPECT_EQ(Find(disk, 1, 0, 1)->fault, SectorFault::None);
  }

  Disk oneSided;
  std::string error;
  // The one track has no sectors at all; the refusal below depends on the number of sides, not on
  // what the track holds.
  ASSERT_TRUE(LoadExtendedDsk(ExtendedDsk(1, 1, {TrackRecord{}}), oneSided, error)) << error;
  EXPECT_FALSE(Apply("side1-head 1", oneSided, error));
  EXPECT_THAT(error, HasSubstr("side1-head 1: the disk has one side"));
}

}  // namespace
}  // namespace disks_test
