// The image file's name: made from the disk label, and never that of an entry
// that is there already.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "NoDos.h"
#include "Texts.h"
#include "base/Services.h"
#include "textutil/TextUtil.h"

namespace {

struct LabelCase {
  std::string label;
  std::string expected;
};

TEST(LabelToFileName, GivesANameThatDosCreatesAsAnOrdinaryFile) {
  const LabelCase cases[] = {
      {"", ""},
      {"        ", ""},
      {std::string(8, '\0'), "00000000"},
      {"MY DISK", "MY_DISK"},
      {"A.B", "A-B"},
      {"a*b?c", "a-b-c"},
      {"LONGLABELNAME", "LONGLABE"},
      {"  AB  ", "AB"},
      // Only the first eight count, and a name never begins with a hyphen,
      // which every command would take for an option.
      {"\"'*+,./:<>?\\", "_-------"},
      {":<>?\\", "_----"},
      {"-rf", "_rf"},
      {".profile", "_profile"},
      {"A-", "A-"},
      // Not valid in DOS names, and each means something to a shell.
      {"x|y", "x-y"},
      {"a;b=c", "a-b-c"},
      {"[x]", "_x-"},
      {"!#$%&()^", "!#$%&()^"},
      {"`{}~@", "`{}~@"},
      {"A-_", "A-_"},
      {"\x01\x1F", "1V"},
      {"\x09\x0A\x10\x1B", "9AGR"},
      // The host's names are UTF-8, which labels never are: the code page
      // letters of a Cyrillic label, stray bytes, a right-to-left override
      // (U+202E) and DEL pass into no file name.
      {"\x88\xA3\xE0\xEB 1", "_____1"},
      {"\x7F\x80\xFF", "___"},
      {"ab\xE2\x80\xAE"
       "cd",
       "ab___cd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LabelToFileName(Text(c.label)), Text(c.expected)) << c.label;
  }
}

TEST(LabelToFileName, KeepsDosDeviceNamesOffByAppendingTheDeviceWord) {
  const LabelCase cases[] = {
      {"CON", "CONcon"},           {"con", "concon"},   {"Con", "Concon"},
      {"CONFIG", "CONFIGcon"},     {"Com1", "Com1com"}, {"LPT1", "LPT1lpt"},
      {"NULL", "NULLnul"},         {"aux", "auxaux"},   {"PRN.X", "PRN-Xprn"},
      {"AUX DISK", "AUX_DISKaux"}, {"co", "co"},        {"XCON", "XCON"},
      {" CON", "CONcon"},          {"CO N", "CO_N"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LabelToFileName(Text(c.label)), Text(c.expected)) << c.label;
  }
}

TEST(HoldsWildcard, FindsAStarOrAQuestionMarkAnywhereInTheName) {
  for (const char* name : {"*", "a*", "disk?.trd", "c:\\im?g\\x.trd", "x.tr*"})
    EXPECT_TRUE(HoldsWildcard(Text(name))) << name;
  // Every label's name is free of them.
  EXPECT_FALSE(HoldsWildcard(LabelToFileName(Text("A*B?"))));
  for (const char* name : {"", "mine", "c:\\images\\disk.trd", "a+b[1].trd"})
    EXPECT_FALSE(HoldsWildcard(Text(name))) << name;
}

TEST(PathPart, SplitsDirectoryNameAndExtension) {
  const struct {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  } cases[] = {
      {"A:\\DISKS\\IMG.TRD", "A:\\DISKS", "IMG", ".TRD"},
      {"A:\\IMG.TRD", "A:\\", "IMG", ".TRD"},
      {"IMG.TRD", "", "IMG", ".TRD"},
      {"IMG", "", "IMG", ""},
      {"LONGFILENAME.TRD", "", "LONGFILE", ".TRD"},
      {"DISK.TARGZ", "", "DISK", ".TAR"},
      {"a.b.c", "", "a", ".b.c"},
      {".trd", "", "", ".trd"},
      {"A:IMG.TRD", "A:", "IMG", ".TRD"},
      {"\\IMG.TRD", "\\", "IMG", ".TRD"},
      {"AB\\IMG.TRD", "AB", "IMG", ".TRD"},
      {"D.IR\\IMG", "D.IR", "IMG", ""},
      // The host's own paths.
      {"/data/disks/game.trd", "/data/disks", "game", ".trd"},
      {"/game.trd", "/", "game", ".trd"},
      {"disks/", "disks", "", ""},
      {"C:/x/IMG.TRD", "C:/x", "IMG", ".TRD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathPart(c.path, PathDirectory), ShortText(c.directory)) << c.path;
    EXPECT_EQ(PathPart(c.path, PathName), ShortText(c.name)) << c.path;
    EXPECT_EQ(PathPart(c.path, PathExtension), ShortText(c.extension)) << c.path;
  }
}

TEST(PathPart, CutsADosDirectoryPartTo67Characters) {
  const std::string directory = "C:\\" + std::string(70, 'd') + "\\";
  EXPECT_EQ(PathPart(Text(directory + "IMG.TRD"), PathDirectory), Text(directory.substr(0, 67)));
  EXPECT_EQ(PathPart(Text(directory + "IMG.TRD"), PathName), ShortText("IMG"));
}

TEST(PathPart, GivesNothingForAnyOtherPart) {
  EXPECT_EQ(PathPart("A:\\DISKS\\IMG.TRD", 0), ShortText(""));
  EXPECT_EQ(PathPart("A:\\DISKS\\IMG.TRD", 4), ShortText(""));
}

// A directory of the names given; anything else is missing (error 2). It can
// also hold more entries than a test could list: the first names looked up are
// found, whatever they are.
class Directory final : public NoDos {
 public:
  std::set<std::string> entries;
  uint32_t firstLookupsFound = 0;
  uint32_t lookups = 0;
  std::vector<std::string> searches;  // the names looked up after those first ones
  uint8_t lastMask = 0;

  uint8_t FindFirst(const ShortText& path, uint8_t attributes) override {
    lastMask = attributes;
    if (++lookups <= firstLookupsFound) return 0;
    const std::string name(path.CString(), path.Length());
    searches.push_back(name);
    return entries.count(name) != 0 ? 0 : 2;
  }
};

class ImageNaming : public testing::Test {
 protected:
  ImageNaming() {
    Platform platform;
    platform.dos = &directory;
    BindPlatform(platform);
  }
  ~ImageNaming() override { BindPlatform(Platform{}); }

  ShortText Unique(const std::string& name) { return UniqueFileName(Text(name)); }

  Directory directory;
};

TEST_F(ImageNaming, FindFileErrorAsksForEntriesOfEveryKind) {
  directory.entries = {"GAME.TRD"};
  EXPECT_EQ(FindFileError("GAME.TRD"), 0);
  EXPECT_EQ(directory.lastMask, 0x3F);
  EXPECT_EQ(FindFileError("OTHER.TRD"), 2);
}

TEST_F(ImageNaming, ANameThatIsNotThereComesBackUnchanged) {
  EXPECT_EQ(Unique("MYDISK.trd"), ShortText("MYDISK.trd"));
  EXPECT_EQ(directory.searches, std::vector<std::string>{"MYDISK.trd"});
}

TEST_F(ImageNaming, ATakenNameGivesTheFirstFreeNumberedName) {
  const struct {
    std::set<std::string> taken;
    const char* name;
    const char* expected;
  } cases[] = {
      {{"MYDISK.trd"}, "MYDISK.trd", "MYDIS001.trd"},
      {{"MYDISK.trd", "MYDIS001.trd"}, "MYDISK.trd", "MYDIS002.trd"},
      {{"MYDISK.trd", "MYDIS002.trd"}, "MYDISK.trd", "MYDIS001.trd"},
      {{"AB.trd"}, "AB.trd", "AB000001.trd"},
      {{".trd"}, ".trd", "00000001.trd"},
      {{"mydsk"}, "mydsk", "mydsk001"},
      {{"game.trd"}, "game.trd", "game0001.trd"},
      {{"CONFIGcon.trd", "CONFIGco.trd"}, "CONFIGcon.trd", "CONFI001.trd"},
      {{"DISK.TARGZ"}, "DISK.TARGZ", "DISK0001.TAR"},
      // The numbered names stay in the directory of the given name.
      {{"/data/disks/game.trd"}, "/data/disks/game.trd", "/data/disks/game0001.trd"},
      {{"A:\\DISKS\\MYDISK.TRD"}, "A:\\DISKS\\MYDISK.TRD", "A:\\DISKS\\MYDIS001.TRD"},
      {{"B:MYDISK.TRD"}, "B:MYDISK.TRD", "B:MYDIS001.TRD"},
  };
  for (const auto& c : cases) {
    directory.entries = c.taken;
    EXPECT_EQ(Unique(c.name), ShortText(c.expected)) << c.name;
  }
}

// A name typed on Linux that DOS could not hold keeps its whole form, with the
// counter before its last extension; an 8.3 name is numbered as on DOS, and a
// name made from a label always is (CONFIGcon.trd above).
TEST_F(ImageNaming, ALongTypedNameIsNumberedBeforeItsLastExtension) {
  const struct {
    std::set<std::string> taken;
    const char* name;
    const char* expected;
  } cases[] = {
      {{"game.v1.trd"}, "game.v1.trd", "game.v1-001.trd"},
      {{"elite-side-a.trd"}, "elite-side-a.trd", "elite-side-a-001.trd"},
      {{"elite-side-a.trd", "elite-side-a-001.trd"}, "elite-side-a.trd", "elite-side-a-002.trd"},
      {{"disks/my game.trd"}, "disks/my game.trd", "disks/my game-001.trd"},
      {{"a:b.trd"}, "a:b.trd", "a:b-001.trd"},
      {{"verylongname"}, "verylongname", "verylongname-001"},
      {{".hidden"}, ".hidden", ".hidden-001"},
      {{"x.d/image.trdos"}, "x.d/image.trdos", "x.d/image-001.trdos"},
      // 8.3 names as typed: the DOS numbering.
      {{"mydisk.trd"}, "mydisk.trd", "mydis001.trd"},
      {{"disks/game.trd"}, "disks/game.trd", "disks/game0001.trd"},
  };
  for (const auto& c : cases) {
    directory.entries = c.taken;
    EXPECT_EQ(UniqueFileName(Text(c.name), NameSource::Typed), ShortText(c.expected)) << c.name;
  }
  EXPECT_EQ(NumberedFileName("game.v1.trd", 1000, NameSource::Typed),
            ShortText("game.v1-1000.trd"));
  EXPECT_EQ(NumberedFileName("CONFIGcon.trd", 1, NameSource::Label), ShortText("CONFI001.trd"));
}

TEST_F(ImageNaming, ADirectoryLongerThanADosOneStaysWhole) {
  const std::string folder = "/" + std::string(100, 'd') + "/";
  directory.entries = {folder + "game.trd"};
  EXPECT_EQ(Unique(folder + "game.trd"), Text(folder + "game0001.trd"));
}

// With more counters than fit beside the kept characters, the kept part gives
// way to the counter, one character at a time.
TEST_F(ImageNaming, CountersBeyondTheirRoomShortenTheKeptName) {
  const struct {
    const char* name;
    uint32_t taken;  // the name and the counters before the result
    const char* expected;
  } cases[] = {
      {"MYDISK.trd", 999, "MYDIS999.trd"},        {"MYDISK.trd", 1000, "MYDI1000.trd"},
      {"MYDISK.trd", 10000, "MYD10000.trd"},      {"AB.trd", 1000000, "A1000000.trd"},
      {"x/MYDISK.trd", 100000, "x/MY100000.trd"},
  };
  for (const auto& c : cases) {
    directory.firstLookupsFound = c.taken;
    directory.lookups = 0;
    EXPECT_EQ(Unique(c.name), ShortText(c.expected)) << c.name << " " << c.taken;
    EXPECT_EQ(directory.lookups, c.taken + 1);
  }
}

// The search counts on through every numbered name in turn, also where the
// counter outgrows its digits and the kept part gives way to it.
TEST_F(ImageNaming, LooksUpEveryNumberedNameInTurn) {
  const struct {
    const char* name;
    NameSource source;
  } cases[] = {
      {"MYDISK.trd", NameSource::Label},   // MYDIS999, then MYDI1000
      {"AB.trd", NameSource::Label},       // AB000999, then AB001000
      {"x/A9.trd", NameSource::Label},     // the kept digit is no counter
      {"game.v1.trd", NameSource::Typed},  // game.v1-999, then game.v1-1000
      {"mydisk", NameSource::Typed},
  };
  constexpr uint32_t Taken = 1200;
  for (const auto& c : cases) {
    std::vector<std::string> expected = {c.name};
    for (uint32_t number = 1; number <= Taken + 1; ++number) {
      const ShortText numbered = NumberedFileName(c.name, number, c.source);
      expected.emplace_back(numbered.CString(), numbered.Length());
    }
    directory.entries = std::set<std::string>(expected.begin(), expected.end() - 1);
    directory.searches.clear();
    EXPECT_EQ(UniqueFileName(Text(c.name), c.source), Text(expected.back())) << c.name;
    EXPECT_EQ(directory.searches, expected) << c.name;
  }
}

// Once every numbered name of eight characters is taken the search ends; the
// given name comes back, and its exclusive create stops the run (file exists).
TEST_F(ImageNaming, TheSearchEndsWhenEveryNumberedNameIsTaken) {
  directory.firstLookupsFound = UINT32_MAX;
  EXPECT_EQ(Unique("MYDISK.trd"), ShortText("MYDISK.trd"));
  EXPECT_EQ(directory.lookups, 100000000u);  // the name and the counters 1..99999999
}

TEST_F(ImageNaming, ANumberedNameTooLongForAShortTextIsNeverCut) {
  const std::string name = "/" + std::string(245, 'd') + "/a.trd";
  directory.entries = {name};
  EXPECT_EQ(Unique(name), Text(name));
  EXPECT_EQ(directory.searches.size(), 1u);
}

}  // namespace
