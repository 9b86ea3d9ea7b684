// dosrun itself, with a small probe program: the MZ loader, the program's
// environment, the DOS and BIOS services, the timer, the port bus and DMA, and
// how a program that goes wrong is stopped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SampleDisks.h"
#include "programs/ProgramRun.h"

namespace programs {
namespace {

using namespace std::string_literals;
using testing::HasSubstr;
using testing::MatchesRegex;

// Probe.S keeps the word it wants relocated at this offset of its image.
constexpr uint16_t kRelocationSite = 32;

// The probe as an MZ executable: a two-paragraph header with one relocation,
// the stack near the top of the program's 64 KiB.
std::vector<uint8_t> ProbeExe() {
  const std::vector<uint8_t> image = ReadFile(PROBE_IMAGE_PATH);
  std::vector<uint16_t> header(16, 0);
  const uint32_t size = 32 + static_cast<uint32_t>(image.size());
  header[0] = 0x5A4D;  // "MZ"
  header[1] = static_cast<uint16_t>(size % 512);
  header[2] = static_cast<uint16_t>((size + 511) / 512);
  header[3] = 1;                                                         // relocations
  header[4] = 2;                                                         // header paragraphs
  header[5] = static_cast<uint16_t>(0x1000 - (image.size() + 15) / 16);  // minalloc
  header[6] = 0xFFFF;                                                    // maxalloc
  header[7] = 0;                                                         // SS
  header[8] = 0xFFF0;                                                    // SP
  header[12] = 0x1C;                                                     // relocation table
  header[14] = kRelocationSite;
  header[15] = 0;
  std::vector<uint8_t> exe;
  for (uint16_t word : header) {
    exe.push_back(static_cast<uint8_t>(word));
    exe.push_back(static_cast<uint8_t>(word >> 8));
  }
  exe.insert(exe.end(), image.begin(), image.end());
  return exe;
}

class DosRun : public testing::Test {
 protected:
  DosRun() { samples::WriteFile(work / "PROBE.EXE", ProbeExe()); }

  Outcome Probe(const std::vector<std::string>& arguments,
                const std::vector<std::string>& options = {}, const std::string& keys = "") {
    Invocation run;
    run.program = "dosrun";
    run.arguments = options;
    run.arguments.push_back("PROBE.EXE");
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    run.directory = work.Path();
    run.keys = keys;
    run.environment = environment;
    return Execute(run);
  }

  // The emulated time of the run, from the end of its trace.
  long TraceMicroseconds() {
    const std::vector<uint8_t> bytes = ReadFile(media / "trace");
    const std::string trace(bytes.begin(), bytes.end());
    const size_t end = trace.rfind("END ");
    return end == std::string::npos ? -1 : std::stol(trace.substr(end + 4));
  }

  TempDir work;
  TempDir media;
  std::vector<std::pair<std::string, std::string>> environment;
};

TEST_F(DosRun, LoadsTheImageAboveItsPspAppliesRelocationsAndPassesTailAndEnvironment) {
  environment = {{"DISC_SAMPLE", "on"}, {"HOME", "/nowhere"}};
  for (const auto& [segment, expected] :
       {std::pair{std::string(), "0810 0811 A000 0800"}, {"1234", "1244 1245 A000 1234"}}) {
    SCOPED_TRACE(segment);
    std::vector<std::string> options;
    if (!segment.empty()) options = {"--load-segment", segment};
    const Outcome outcome = Probe({"e", "one", "two"}, options);
    EXPECT_EQ(outcome.exitStatus, 42) << outcome.errors;
    // The tail as COMMAND.COM makes it, only the DISC_ settings and COMSPEC in
    // the environment, then the program's name; the marker reached through the
    // relocated segment; CS, the relocated word, the memory top and the PSP.
    // (Standard output as the Linux console shows it: the tail's CR and the
    // line feed after it are one line end, as in a DOS text file.)
    EXPECT_EQ(outcome.output, std::string(" e one two\n"
                                          "DISC_SAMPLE=on\n"
                                          "COMSPEC=C:\\COMMAND.COM\n"
                                          "0001 C:\\PROBE.EXE\n"
                                          "relocated\n") +
                                  expected + " \n");
  }
}

TEST_F(DosRun, FilesAreCreatedNewWrittenCutAndFoundAsDosFindsThem) {
  const Outcome outcome = Probe({"f"});
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
  EXPECT_EQ(outcome.output,
            "-0005 0005 0002 -0000 C0050 \n"
            "-0000 OUT.BIN.....\n"           // the name record's NULs as dots
            "-0000 -0000 C0003 C0006 \n"s);  // out.bin and *.BIN find it, NODIR\ is no path
  // "ABCDE", cut after "AB", then "A": the second create replaced nothing.
  EXPECT_EQ(ReadFile(work / "OUT.BIN"), (std::vector<uint8_t>{'A', 'B', 'A'}));
}

TEST_F(DosRun, KeysComeFromStandardInputAndItsEndReadsAsEsc) {
  const Outcome outcome = Probe({"k"}, {}, "a\x1b\r");
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
  // A pipe is no keyboard: no key waits, but a key read takes the next byte;
  // the input's end gives ESC.
  EXPECT_EQ(outcome.output, "Z0061 001B 000D 001B \n");
}

TEST_F(DosRun, TheTimerRunsInModeThreeAtItsInputClockOnTheMachinesTime) {
  environment = {{"DISC_TRACE", media / "trace"}};
  const Outcome outcome = Probe({"t"});
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
  const int status = std::stoi(outcome.output, nullptr, 16);
  EXPECT_EQ(status & 0x3F, 0x36) << "low and high byte access, mode 3, binary";
  // 59660 clocks of 1.193182 MHz are 50 ms.
  EXPECT_GE(TraceMicroseconds(), 50000);
  EXPECT_LT(TraceMicroseconds(), 50500);
}

// The BIOS counts a tick as soon as the processor takes IRQ 0: at once when
// interrupts are on, and as the flag is set again when they were off, so that
// the count and channel 0's place in its tick, read together, tell the time.
TEST_F(DosRun, TheBiosTickIsCountedAsThePcTakesTheTimersInterrupt) {
  for (const std::string speed : {"100", "500"}) {
    SCOPED_TRACE(speed);
    const Outcome outcome = Probe({"i"}, {"--ns-per-instruction", speed});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    EXPECT_EQ(outcome.output, "0001 0001 \n");
  }
}

// A wait on channel 2 is moved over at once, and ends at the very microsecond
// the wait polled turn by turn ends; a wait that counts its turns in memory is
// polled turn by turn.
TEST_F(DosRun, TheSpeakersChannelCountsDownInModeZeroAndAWaitOnItIsMovedOverExactly) {
  environment = {{"DISC_TRACE", media / "trace"}};
  const Outcome fast = Probe({"p"});
  EXPECT_EQ(fast.exitStatus, 0) << fast.errors;
  // The gate as written, then the output risen, then the turns of the 1 ms wait.
  EXPECT_THAT(fast.output, MatchesRegex("0001 0021 0[0-9A-F]{3} \n"));
  EXPECT_NE(fast.output, "0001 0021 0000 \n");
  const long fastMicroseconds = TraceMicroseconds();
  // 59660 and 1194 clocks from the counts' loads to the output's rise: 51 ms,
  // and the DOS calls of the output's 16 characters, 0.4 ms.
  EXPECT_GE(fastMicroseconds, 51000);
  EXPECT_LT(fastMicroseconds, 51600);
  std::filesystem::remove(media / "trace");  // the trace never replaces a file
  const Outcome polled = Probe({"p"}, {"--every-poll"});
  EXPECT_EQ(polled.output, fast.output);
  EXPECT_EQ(TraceMicroseconds(), fastMicroseconds);
}

TEST_F(DosRun, PortsReachTheEmulatedControllerAndItsDmaLandsInTheProgramsMemory) {
  const std::vector<uint8_t> disk = samples::MakeTrDosDisk("PROBE");
  samples::WriteFile(media / "disk.trd", disk);
  environment = {{"DISC_DRIVE_A", media / "disk.trd"}, {"DISC_TRACE", media / "trace"}};
  for (const std::string segment : {"0800", "0FF0"}) {  // the buffer within a page, and across
    SCOPED_TRACE(segment);
    std::filesystem::remove(media / "trace");  // the trace never replaces a file
    const Outcome outcome = Probe({"d"}, {"--load-segment", segment});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    const std::vector<uint8_t> trace = ReadFile(media / "trace");
    EXPECT_THAT(std::string(trace.begin(), trace.end()),
                HasSubstr("READ DATA 0 0 0 1 1 1\nRESULT 00 00 00 01 00 01 01\nDOR 0C\n"));
    EXPECT_EQ(outcome.errors, std::string(disk.begin(), disk.begin() + 256));
  }
}

TEST_F(DosRun, CtrlBreakGoesThroughTheProgramsOwnVector) {
  const Outcome outcome = Probe({"b"}, {"--break-after", "20"});
  EXPECT_EQ(outcome.exitStatus, 3) << outcome.errors;
  // The vector the program found first is the BIOS's (the runner's), then its own runs.
  EXPECT_EQ(outcome.output, "0060 006C break\n");
}

TEST_F(DosRun, TheStackReportTellsTheDeepestUseOfTheDescribedStack) {
  WriteText(work / "PROBE.STK", "stack_low=0x8000 stack_high=0xFFF0 paint=0xA5\n");
  const Outcome outcome = Probe({"s"}, {"--stack-report", "PROBE.STK"});
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
  // 1000 words pushed.
  EXPECT_THAT(outcome.errors,
              HasSubstr("dosrun: stack: 2000 of 32752 bytes used, 30752 to spare\n"));
}

// The runner makes the program's stores itself; one that changes code already
// run is seen when that code runs again.
TEST_F(DosRun, CodeTheProgramChangesRunsAsChanged) {
  const Outcome outcome = Probe({"m"});
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
  EXPECT_EQ(outcome.output, "1234 5678 \n");
}

// Each service costs the machine the instructions of its own code, at the
// processor's speed, and the bus cycles and hard disk sectors it waits for, as
// docs/dos-build.md gives them: the probe calls one 100 times, and again with
// an instruction that calls nothing in its place; the two runs' times, at two
// speeds of the processor, tell the instructions and the rest apart.
TEST_F(DosRun, EachServiceCostsItsInstructionsAtTheProcessorsSpeedAndItsBusAndDiskTime) {
  const struct {
    const char* title;
    const char* service;
    bool onTerminal;
    long instructions;  // of the 100 calls' services
    long microseconds;  // of their bus cycles and the hard disk
  } cases[] = {
      // The call (20), the BIOS's look at the keyboard buffer (30).
      {"a key poll", "k", false, 100 * 50, 0},
      // The call, the cell's address (80), the cell written (10 and 1 us).
      {"a character into its cell", "g", false, 100 * 110, 100 * 1},
      // The call, DOS's dispatch (150), ten characters through the teletype
      // (150 and 5 us each).
      {"ten characters to the screen", "o", true, 100 * (20 + 150 + 10 * 150), 100 * 10 * 5},
      // To a file: the call, DOS's dispatch, the file's (100); the 1000 bytes
      // fill one sector (128 and 1 ms).
      {"ten characters to redirected output", "o", false, 100 * 270 + 128, 1000},
      // 60000 bytes fill 117 sectors.
      {"600 bytes to a file", "w", false, 100 * 270 + 117 * 128, 117 * 1000},
  };
  const auto microseconds = [this](const char* service, bool standIn, bool onTerminal, int ns) {
    std::filesystem::remove(media / "trace");  // the trace never replaces a file
    std::filesystem::remove(work / "OUT.BIN");
    Invocation run;
    run.program = "dosrun";
    run.arguments = {"--ns-per-instruction", std::to_string(ns), "PROBE.EXE", "v",
                     std::string(service) + (standIn ? "0" : "")};
    run.directory = work.Path();
    run.environment = {{"DISC_TRACE", media / "trace"}};
    run.outputOnTerminal = onTerminal;
    const Outcome outcome = Execute(run);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.errors;
    return TraceMicroseconds();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    long extra[2];
    const int speeds[2] = {100, 500};
    for (int i = 0; i < 2; ++i) {
      extra[i] = microseconds(c.service, false, c.onTerminal, speeds[i]) -
                 microseconds(c.service, true, c.onTerminal, speeds[i]);
    }
    // extra = instructions * ns / 1000 + microseconds, to within a
    // microsecond of the clock's rounding at each speed.
    const long instructions = (extra[1] - extra[0]) * 1000 / (speeds[1] - speeds[0]);
    EXPECT_NEAR(instructions, c.instructions, 2000 / (speeds[1] - speeds[0]) + 1);
    EXPECT_NEAR(extra[0] - c.instructions * speeds[0] / 1000, c.microseconds, 1);
  }
}

TEST_F(DosRun, AnInstructionTimeOfNoWholeNanosecondsUpToAHundredThousandIsRefused) {
  for (const char* bad : {"0", "100001", "fast", "-5"}) {
    const Outcome outcome = Probe({"t"}, {"--ns-per-instruction", bad});
    EXPECT_EQ(outcome.exitStatus, 2) << bad;
    EXPECT_THAT(outcome.errors, HasSubstr("--ns-per-instruction takes nanoseconds")) << bad;
  }
}

TEST_F(DosRun, AProgramThatGoesWrongIsStoppedWithStatus125) {
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      {"x", "dosrun: unsupported int 13h AH=00h at 0810:[0-9A-F]{4}\n"},
      {"c", "dosrun: the program crashed near 0810:[0-9A-F]{4}: .*\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Outcome outcome = Probe({c.command});
    EXPECT_EQ(outcome.exitStatus, 125);
    EXPECT_THAT(outcome.errors, MatchesRegex("(.*\n)?" + std::string(c.message)));
  }
}

}  // namespace
}  // namespace programs
