// The command line: which drive, which image name, which cylinders, how many
// tries, and which of the quieter options a run takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NoDos.h"
#include "base/Services.h"
#include "frontend/Options.h"

namespace {

class CommandTail final : public NoDos {
 public:
  std::vector<std::string> parameters;
  uint8_t ParamCount() override { return static_cast<uint8_t>(parameters.size()); }
  ShortText ParamStr(uint8_t index) override {
    return index >= 1 && index <= parameters.size() ? ShortText(parameters[index - 1].c_str())
                                                    : ShortText();
  }
};

struct Case {
  const char* profile;  // "mill" (TR-DOS) or "loom" (iS-DOS)
  std::vector<std::string> parameters;
  uint8_t drive;
  const char* imageName;
  uint8_t firstTrack, lastTrack, tries;
  bool test, motorOff, dump;
  uint8_t dumpSector;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  out << c.profile << ":";
  for (const auto& p : c.parameters) out << " " << p;
  return out;
}

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, GivesTheseOptions) {
  const Case& c = GetParam();
  CommandTail tail;
  tail.parameters = c.parameters;
  Platform platform;
  platform.dos = &tail;
  BindPlatform(platform);

  const DiskProfile& profile = std::string(c.profile) == "mill" ? TrDosProfile : IsDosProfile;
  const ImagingOptions o = ParseCommandLine(profile);

  EXPECT_EQ(o.DriveIndex, c.drive);
  EXPECT_STREQ(o.ImageName.CString(), c.imageName);
  EXPECT_EQ(o.FirstTrack, c.firstTrack);
  EXPECT_EQ(o.LastTrack, c.lastTrack);
  EXPECT_EQ(o.MaxTries, c.tries);
  EXPECT_EQ(o.TestMode, c.test);
  EXPECT_EQ(o.MotorOffMethod, c.motorOff);
  EXPECT_EQ(o.DumpSector, c.dump);
  EXPECT_EQ(o.DumpSectorNumber, c.dumpSector);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Parameters, CommandLine, testing::Values(
  //    profile parameters                  drive name           first last tries test   motor  dump   sector
  Case{"mill", {},                            0, "_trdos.trd",   0,  79,  5, false, false, false, 1},
  Case{"loom", {},                            0, "_isdos.isd",   0,  79,  5, false, false, false, 1},
  Case{"mill", {"B:"},                        1, "_trdos.trd",   0,  79,  5, false, false, false, 1},
  Case{"mill", {"a"},                         0, "_trdos.trd",   0,  79,  5, false, false, false, 1},
  Case{"mill", {"c:"},                        0, "_trdos.trd",   0,  79,  5, false, false, false, 1},
  // Parameter 2 is the name whatever it holds, unless it is an option.
  Case{"mill", {"/m5", "b:"},                 0, "b:",           0,  84,  5, false, false, false, 1},
  Case{"mill", {"b:", "mydsk", "extra"},      1, "mydsk",        0,  79,  5, false, false, false, 1},
  Case{"mill", {"b:", "/m2", "mydsk"},        1, "_trdos.trd",   0,  81,  5, false, false, false, 1},
  Case{"mill", {"mydsk"},                     0, "_trdos.trd",   0,  79,  5, false, false, false, 1},
  // The name keeps the case it was typed in; a parameter that begins with "/"
  // is an option, even when it looks like a path.
  Case{"mill", {"a:", "MYDSK"},               0, "MYDSK",        0,  79,  5, false, false, false, 1},
  Case{"mill", {"a:", "Disks/Game.TRD"},      0, "Disks/Game.TRD", 0, 79, 5, false, false, false, 1},
  Case{"mill", {"a:", "/data/game.trd"},      0, "_trdos.trd",   0,  79,  5, false, false, true,  1},
  Case{"mill", {"a:", "/h"},                  0, "_trdos.trd",   0,  79,  5, false, false, false, 1},
  // The track table of each program, and its fallback.
  Case{"mill", {"/m"},                        0, "_trdos.trd",   0,  84,  5, false, false, false, 1},
  Case{"loom", {"/m"},                        0, "_isdos.isd",   0,  82,  5, false, false, false, 1},
  Case{"mill", {"/m6"},                       0, "_trdos.trd",   0,  85,  5, false, false, false, 1},
  Case{"mill", {"/m7"},                       0, "_trdos.trd",   0,  86,  5, false, false, false, 1},
  Case{"loom", {"/m6"},                       0, "_isdos.isd",   0,  79,  5, false, false, false, 1},
  Case{"loom", {"/m5"},                       0, "_isdos.isd",   0,  84,  5, false, false, false, 1},
  Case{"mill", {"/m8"},                       0, "_trdos.trd",   0,  79,  5, false, false, false, 1},
  Case{"mill", {"/m0"},                       0, "_trdos.trd",   0,  79,  5, false, false, false, 1},
  Case{"mill", {"/MX"},                       0, "_trdos.trd",   0,  79,  5, false, false, false, 1},
  Case{"mill", {"/m12"},                      0, "_trdos.trd",   0,  80,  5, false, false, false, 1},
  // Test mode reads from cylinder 80 on; a later option overrides an earlier one.
  Case{"mill", {"/t"},                        0, "_trdos.trd",  80,  84,  5, true,  false, false, 1},
  Case{"loom", {"/t"},                        0, "_isdos.isd",  80,  82,  5, true,  false, false, 1},
  Case{"mill", {"/t9"},                       0, "_trdos.trd",  80,  79,  5, true,  false, false, 1},
  Case{"mill", {"/test"},                     0, "_trdos.trd",  80,  79,  5, true,  false, false, 1},
  Case{"mill", {"/t", "/m3"},                 0, "_trdos.trd",  80,  82,  5, true,  false, false, 1},
  Case{"mill", {"/m3", "/t"},                 0, "_trdos.trd",  80,  84,  5, true,  false, false, 1},
  // Tries: a digit from 4 to 9, otherwise 3.
  Case{"mill", {"/r"},                        0, "_trdos.trd",   0,  79,  3, false, false, false, 1},
  Case{"mill", {"/r1"},                       0, "_trdos.trd",   0,  79,  3, false, false, false, 1},
  Case{"mill", {"/r3"},                       0, "_trdos.trd",   0,  79,  3, false, false, false, 1},
  Case{"mill", {"/r10"},                      0, "_trdos.trd",   0,  79,  3, false, false, false, 1},
  Case{"mill", {"/r4"},                       0, "_trdos.trd",   0,  79,  4, false, false, false, 1},
  Case{"mill", {"/r99"},                      0, "_trdos.trd",   0,  79,  9, false, false, false, 1},
  Case{"mill", {"/oops"},                     0, "_trdos.trd",   0,  79,  5, false, true,  false, 1},
  // The dump: a digit from 1 to 9 picks the sector, anything else keeps it.
  Case{"mill", {"/d"},                        0, "_trdos.trd",   0,  79,  5, false, false, true,  1},
  Case{"mill", {"/d9"},                       0, "_trdos.trd",   0,  79,  5, false, false, true,  9},
  Case{"mill", {"/d5", "/d"},                 0, "_trdos.trd",   0,  79,  5, false, false, true,  5},
  Case{"mill", {"/d0"},                       0, "_trdos.trd",   0,  79,  5, false, false, true,  1},
  Case{"mill", {"/d10"},                      0, "_trdos.trd",   0,  79,  5, false, false, true,  1},
  Case{"loom", {"a:", "/d9", "/r2", "/o"},    0, "_isdos.isd",   0,  79,  3, false, true,  true,  9}
));
// clang-format on

TEST(FastOrderOption, IsOffUnlessAParameterBeginsWithSlashF) {
  const struct {
    std::vector<std::string> parameters;
    bool fast;
  } cases[] = {
      {{}, false},
      {{"/f"}, true},
      {{"b:", "mydsk", "/F"}, true},
      {{"/fast", "/o"}, true},
      {{"a:", "/f.trd"}, true},  // taken for an option, as every "/" parameter is
      {{"a:", "f"}, false},
  };
  for (const auto& c : cases) {
    CommandTail tail;
    tail.parameters = c.parameters;
    Platform platform;
    platform.dos = &tail;
    BindPlatform(platform);
    EXPECT_EQ(ParseCommandLine(TrDosProfile).FastOrder, c.fast)
        << testing::PrintToString(c.parameters);
  }
  BindPlatform(Platform{});
}

}  // namespace
