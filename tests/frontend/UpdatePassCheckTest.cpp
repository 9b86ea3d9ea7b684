// The summary of a run stopped by a failed write says what the map on the disk
// says, and names the file that could not be written; a pass over an image
// whose disk's label sector is dead rests on the read-back of clean sectors.
#include <gtest/gtest.h>
#include <setjmp.h>

#include <regex>
#include <string>
#include <vector>

#include "MapText.h"
#include "RunInMemory.h"
#include "frontend/ImageReview.h"
#include "frontend/UpdatePass.h"

namespace {

class NoKeys final : public Keyboard {
 public:
  bool KeyWaiting() override { return false; }
  uint8_t ReadKey() override { return ' '; }
};

jmp_buf stopped;
void Stop(int status) { longjmp(stopped, status); }

// Sectors the map calls "+".
size_t CleanInMap(const std::vector<uint8_t>& bytes) {
  return map_text::ParseMap(bytes).Sectors('+', 256);
}

// "N of M sectors read clean", or "N of M now clean" after a later pass.
long CleanInSummary(const std::string& errors) {
  std::smatch found;
  if (!std::regex_search(errors, found,
                         std::regex(R"([:;] (\d+) of \d+ (sectors read|now) clean)")))
    return -1;
  return std::stol(found[1].str());
}

// A run of four cylinders, then a pass that takes the image to six, each
// stopped at every one of its writes in turn: the summary counts what the map
// on the disk holds, and says which file could not be written.
TEST(StoppedByAFailedWrite, SaysWhatTheMapOnTheDiskSaysAndNamesTheFile) {
  for (const bool pass : {false, true}) {
    SCOPED_TRACE(pass ? "a pass" : "the first run");
    // How many writes a whole run makes.
    long writes = 0;
    fuzzing::MemoryDos before;  // the files a pass starts from
    {
      RunInMemory run(0xA5);
      NoKeys keys;
      ImagingOptions options{};
      options.LastTrack = 3;
      options.MaxTries = 5;
      ASSERT_EQ(run.Run(options, keys), 0);
      before.files = run.dos.files;
      if (pass) {
        run.dos.writes = 0;
        options.LastTrack = 5;
        options.UpdatePass = true;
        ASSERT_EQ(run.Run(options, keys), 0) << run.dos.errors;
      }
      writes = run.dos.writes;
    }
    ASSERT_GT(writes, 10);
    for (long at = 1; at <= writes; ++at) {
      SCOPED_TRACE("write " + std::to_string(at));
      RunInMemory run(0xA5);
      NoKeys keys;
      ImagingOptions options{};
      options.LastTrack = pass ? 5 : 3;
      options.MaxTries = 5;
      options.UpdatePass = pass;
      if (pass) run.dos.files = before.files;
      run.dos.failAt = at;
      run.dos.stop = Stop;
      if (setjmp(stopped) == 0) {
        run.Run(options, keys);
        ADD_FAILURE() << "the run was not stopped";
        continue;
      }
      BindPlatform(Platform{});
      SetStopHandler(nullptr);
      const auto map = run.dos.files.find("________.map");
      ASSERT_NE(map, run.dos.files.end());
      const std::string& errors = run.dos.errors;
      EXPECT_EQ(CleanInSummary(errors), static_cast<long>(CleanInMap(map->second))) << errors;
      const std::string& file = run.dos.writing;
      if (file == "________.trd") {
        EXPECT_NE(errors.find("the image ________.trd could not be written"), std::string::npos)
            << errors;
      } else if (file.size() > 4 && file.compare(file.size() - 4, 4, ".mp~") == 0) {
        EXPECT_NE(errors.find("the new map " + file), std::string::npos) << errors;
      }
    }
  }
}

// The label sector of the disk cannot be read: the label cannot be compared,
// and the clean sectors read back from the disk decide alone.
TEST(UpdatePassCheck, ADeadLabelLeavesTheReadBackOfCleanSectorsToDecide) {
  RunInMemory first(0xA5);
  NoKeys keys;
  ImagingOptions options{};
  options.LastTrack = 3;
  options.MaxTries = 5;
  ASSERT_EQ(first.Run(options, keys), 0);
  const bool sideOneHeadZero = first.state.sideOneHeadZero;
  for (const uint8_t diskByte : {0xA5, 0x5A}) {
    SCOPED_TRACE(diskByte == 0xA5 ? "the image's disk" : "another disk");
    RunInMemory run(diskByte);
    run.dos.files = first.dos.files;
    Platform platform;
    platform.console = &run.console;
    platform.keyboard = &keys;
    platform.timer = &run.pc;
    platform.dos = &run.dos;
    platform.machine = &run.pc;
    BindPlatform(platform);
    FdcInit(0);
    const uint8_t rate = ProbeDataRate(0, TrDosProfile, 5);
    ImagingOptions pass = options;
    pass.LastTrack = 5;
    pass.UpdatePass = true;
    pass.ImageName = "________.trd";
    run.state.sideOneHeadZero = sideOneHeadZero;
    const FileHandle image = BeginUpdatePass(run.state, pass, TrDosProfile, rate, nullptr);
    BindPlatform(Platform{});
    SetStopHandler(nullptr);
    if (diskByte == 0xA5) {
      EXPECT_GE(image, 0) << run.dos.errors;
    } else {
      EXPECT_LT(image, 0);
      EXPECT_NE(run.dos.errors.find("discmill: the disk in drive A: is not the disk of "
                                    "________.trd: cylinder 0 side 0 sector 1 reads clean and is "
                                    "not what the image holds there"),
                std::string::npos)
          << run.dos.errors;
    }
    EXPECT_EQ(run.dos.files, first.dos.files);
  }
}

// A run whose image read back is not what it wrote (a disk that stored a byte
// wrong) leaves a map whose "+" sectors the image may not hold: a pass over it
// would keep them as read clean, and its own map would no longer tell of the
// fault. The pass is refused, and both files stay as they were.
TEST(UpdatePassCheck, RefusesAnImageWhoseRunFoundAWriteFault) {
  RunInMemory first(0xA5);
  NoKeys keys;
  ImagingOptions options{};
  options.LastTrack = 3;
  options.MaxTries = 5;
  // Cylinder 2, side 0, sector 5: no sector the pass would read back.
  first.dos.storesWrong = "________.trd";
  first.dos.storesWrongAt = (2 * 32 + 4) * 256 + 17;
  ASSERT_EQ(first.Run(options, keys), WriteFaultStatus) << first.dos.errors;
  const std::vector<uint8_t>& map = first.dos.files["________.map"];
  ASSERT_NE(std::string(map.begin(), map.end()).find("\n# WRITE FAULT: "), std::string::npos);

  RunInMemory run(0xA5);
  run.dos.files = first.dos.files;
  options.LastTrack = 5;
  options.UpdatePass = true;
  EXPECT_EQ(run.Run(options, keys), 1);
  SetStopHandler(nullptr);
  EXPECT_NE(run.dos.errors.find("discmill: ________.map tells of a write fault: ________.trd "
                                "read back from the disk was not what the run wrote"),
            std::string::npos)
      << run.dos.errors;
  EXPECT_EQ(run.dos.files, first.dos.files);
}

// A pass stopped at any of its writes, into the image or the map, leaves
// files that a further pass takes: the map on the disk either still holds
// the checksums of the image as it was, with the image as it was, or says
// that a pass was going on. The further pass reads what is left, and the
// image ends whole and true.
TEST(UpdatePassCheck, AfterAPassStoppedAtAnyWriteAFurtherPassEndsTheImage) {
  NoKeys keys;
  ImagingOptions options{};
  options.LastTrack = 3;
  options.MaxTries = 5;
  fuzzing::MemoryDos before;  // the files the pass starts from
  long writes = 0;
  {
    RunInMemory run(0xA5);
    ASSERT_EQ(run.Run(options, keys), 0);
    before.files = run.dos.files;
    run.dos.writes = 0;
    options.LastTrack = 5;
    options.UpdatePass = true;
    ASSERT_EQ(run.Run(options, keys), 0) << run.dos.errors;
    writes = run.dos.writes;
  }
  for (long at = 1; at <= writes; ++at) {
    SCOPED_TRACE("write " + std::to_string(at));
    RunInMemory stopping(0xA5);
    stopping.dos.files = before.files;
    stopping.dos.failAt = at;
    stopping.dos.stop = Stop;
    if (setjmp(stopped) == 0) {
      stopping.Run(options, keys);
      ADD_FAILURE() << "the pass was not stopped";
      continue;
    }
    BindPlatform(Platform{});
    SetStopHandler(nullptr);
    RunInMemory further(0xA5);
    further.dos.files = stopping.dos.files;
    EXPECT_EQ(further.Run(options, keys), 0) << further.dos.errors;
    SetStopHandler(nullptr);
    EXPECT_EQ(further.dos.files["________.trd"], std::vector<uint8_t>(6 * 8192, 0xA5));
    EXPECT_EQ(CleanInMap(further.dos.files["________.map"]), 6u * 32);
  }
}

}  // namespace
