// The DOS programs under dosrun against the Linux programs, byte for byte, and
// what only the DOS build has: wherever DOS loads it the DMA buffer stays in one
// 64 KiB page, its stack keeps room for interrupt frames, Ctrl-Break stops the
// drive and keeps the image written so far, a label's control codes show on the
// screen as the PC's glyphs, and the clear fits the text mode's rows.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "SampleDisks.h"

namespace programs {
namespace {

using testing::HasSubstr;

constexpr size_t TrdCylinder = 2 * 16 * 256;
constexpr size_t IsdCylinder = 2 * 5 * 1024;

class DosBuild : public testing::Test {
 protected:
  void SetUp() override {
    if (!DosBuildAvailable())
      GTEST_SKIP() << "the DOS programs are not built here (a sanitizer build, or no compiler "
                      "for 16-bit x86)";
  }

  struct Run {
    Outcome outcome;
    std::vector<std::string> files;
    std::vector<std::vector<uint8_t>> contents;
    std::string trace;  // without its last line, the emulated time, which differs
    std::string end;    // that last line
  };

  // One run in a fresh directory, which holds the files `before` names.
  Run RunOn(Build build, const std::string& program, const std::vector<uint8_t>& disk,
            const std::vector<std::string>& arguments, const std::string& faults = "",
            const std::string& keys = "", const std::vector<std::string>& runnerOptions = {},
            const std::vector<std::string>& before = {}) {
    TempDir work;
    for (const std::string& name : before) WriteText(work / name, "taken");
    const std::string image = media / (program == "discmill" ? "disk.trd" : "disk.isd");
    samples::WriteFile(image, disk);
    Invocation run;
    run.program = program;
    run.build = build;
    run.runnerOptions = runnerOptions;
    run.arguments = arguments;
    run.directory = work.Path();
    run.keys = keys;
    std::filesystem::remove(media / "trace");  // the trace never replaces a file
    run.environment = {{"DISC_DRIVE_A", image}, {"DISC_TRACE", media / "trace"}};
    if (!faults.empty()) {
      WriteText(media / "faults", faults);
      run.environment.push_back({"DISC_FAULTS_A", media / "faults"});
    }
    Run result;
    result.outcome = Execute(run);
    result.files = work.Files();
    for (const std::string& name : result.files) result.contents.push_back(ReadFile(work / name));
    const std::vector<uint8_t> trace = ReadFile(media / "trace");
    result.trace.assign(trace.begin(), trace.end());
    const size_t end = result.trace.rfind("END ");
    if (end != std::string::npos) {
      result.end = result.trace.substr(end);
      result.trace.erase(end);
    }
    return result;
  }

  TempDir media;
};

// The DOS build does its own work while the disk turns (a sector's line while
// the next one passes under the head, a side's writing while the head settles
// after the next seek): on any PC, however slow, the numeric order hands the
// controller the same commands in the same order as the Linux build, and the
// screen and the files are the same.
TEST_F(DosBuild, BothBuildsShowTheSameScreenAndWriteTheSameFilesAndTrace) {
  struct Case {
    const char* title;
    const char* program;
    std::vector<uint8_t> disk;
    std::vector<std::string> arguments;
    const char* faults;
    const char* keys;
    std::vector<std::string> before;
    std::vector<std::string> runner;  // dosrun's options
  };
  const char* worn =
      "bad 2 0 5 crc 2\nbad 7 1 12 crc\nbad 12 0 3 nodam\nmissing 20 0 16\nkey 30 1 4 27\n";
  const Case cases[] = {
      {"a worn TR-DOS disk, its label's name taken",
       "discmill",
       samples::MakeTrDosDisk("WORN"),
       {"/o", "/r6"},
       worn,
       "",
       {"WORN.trd"},
       {}},
      {"the same on a 386SX at 16 MHz",
       "discmill",
       samples::MakeTrDosDisk("WORN"),
       {"/o", "/r6"},
       worn,
       "",
       {"WORN.trd"},
       {"--ns-per-instruction", "500"}},
      {"an iS-DOS disk at 500 kb/s, dumped, a key and a name typed",
       "discloom",
       samples::MakeIsDosDisk("FAST"),
       {"a:", "mine", "/d3", "/m2"},
       "rate 500\nbad 9 0 9 crc\nbad 15 1 4 idcrc\n",
       "x",
       {},
       {"--ns-per-instruction", "500"}},
      {"the dump cancelled",
       "discmill",
       samples::MakeTrDosDisk("GONE"),
       {"/d9"},
       "",
       "\x1b",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Run linux =
        RunOn(Build::Linux, c.program, c.disk, c.arguments, c.faults, c.keys, {}, c.before);
    const Run dos =
        RunOn(Build::Dos, c.program, c.disk, c.arguments, c.faults, c.keys, c.runner, c.before);
    EXPECT_EQ(dos.outcome.exitStatus, linux.outcome.exitStatus) << dos.outcome.errors;
    EXPECT_EQ(dos.outcome.output, linux.outcome.output);
    EXPECT_EQ(dos.files, linux.files);
    EXPECT_TRUE(dos.contents == linux.contents) << "the files differ";
    EXPECT_EQ(dos.trace, linux.trace);
    EXPECT_THAT(linux.trace, HasSubstr("READ DATA")) << "the run reached the drive";
  }
}

// The pairs of a trace's READ DATA lines and the results they got, in order
// of the sectors.
std::vector<std::string> SectorReads(const std::string& trace) {
  std::vector<std::string> reads;
  size_t at = 0;
  while ((at = trace.find("READ DATA ", at)) != std::string::npos) {
    const size_t end = trace.find("\nSENSE DRIVE STATUS", at);
    reads.push_back(trace.substr(at, end - at));
    at = end;
  }
  std::sort(reads.begin(), reads.end());
  return reads;
}

// The rows that stay on the screen (not the running line of a sector read
// clean).
std::vector<std::string> KeptRows(const std::string& output) {
  std::vector<std::string> kept;
  for (const std::string& row : Screen(output))
    if (row.find("  OK") == std::string::npos) kept.push_back(row);
  return kept;
}

// In the fast order each side is read from the sector that passes under the
// head when the side begins, which the DOS build, whose own work takes the
// PC's time, reaches at other moments than the Linux build: the order of the
// reads differs, and which READ IDs there are. Both read the same sectors the
// same number of times, with the same results, and write the same image and
// map, on a 386SX at 16 MHz as well.
TEST_F(DosBuild, InTheFastOrderBothBuildsReadTheSameSectorsIntoTheSameImageAndMap) {
  struct Case {
    const char* title;
    const char* program;
    std::vector<uint8_t> disk;
    const char* faults;
    const char* speed;  // ns an instruction
  };
  const Case cases[] = {
      {"a clean TR-DOS disk", "discmill", samples::MakeTrDosDisk("FAST"), "", "100"},
      {"a worn TR-DOS disk on a 386SX at 16 MHz", "discmill", samples::MakeTrDosDisk("FAST"),
       "bad 2 0 5 crc 2\nbad 7 1 12 crc\nbad 12 0 3 nodam\nmissing 20 0 16\n", "500"},
      {"a worn iS-DOS disk on a 386SX at 16 MHz", "discloom", samples::MakeIsDosDisk("FAST"),
       "bad 9 0 9 crc 3\nbad 15 1 4 idcrc\n", "500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Run linux = RunOn(Build::Linux, c.program, c.disk, {"/f"}, c.faults);
    const Run dos = RunOn(Build::Dos, c.program, c.disk, {"/f"}, c.faults, "",
                          {"--ns-per-instruction", c.speed});
    EXPECT_EQ(dos.outcome.exitStatus, 0) << dos.outcome.errors;
    EXPECT_EQ(KeptRows(dos.outcome.output), KeptRows(linux.outcome.output));
    EXPECT_EQ(dos.files, linux.files);
    EXPECT_TRUE(dos.contents == linux.contents) << "the files differ";
    EXPECT_EQ(SectorReads(dos.trace), SectorReads(linux.trace));
  }
}

// The DOS build names its images by the rules of DOS file names, which dosrun's
// directory search follows as DOS does: a name is looked up by its 8.3 form,
// small and capital letters alike, and the bytes from 0x80 on (letters of the
// code page) are kept. Each run stops at the dump's question, after the name.
TEST_F(DosBuild, ImageNamesFollowTheRulesOfDosFileNames) {
  struct Case {
    const char* title;
    std::vector<uint8_t> disk;
    std::vector<std::string> arguments;
    std::vector<std::string> before;
    std::string shown;  // the "Disk name" line's name
  };
  const Case cases[] = {
      {"a typed name taken in other letters",
       samples::MakeTrDosDisk("X"),
       {"a:", "MYDISK.TRD", "/d"},
       {"mydisk.trd"},
       "MYDIS001.TRD"},
      {"the label's device name, free",
       samples::MakeTrDosDisk("CONFIG"),
       {"/d"},
       {},
       "CONFIGcon.trd"},
      // CONFIGcon.trd is CONFIGCO.TRD to DOS.
      {"the label's device name, taken in eight characters",
       samples::MakeTrDosDisk("CONFIG"),
       {"/d"},
       {"configco.trd"},
       "CONFI001.trd"},
      {"a code page label, taken",
       samples::MakeTrDosDisk("\x80\xA3\xE0"),
       {"/d"},
       {"\x80\xA3\xE0.TRD"},
       "\x80\xA3\xE0"
       "00001.trd"},
      {"the map's name taken",
       samples::MakeTrDosDisk("LABEL"),
       {"/d"},
       {"label.map"},
       "LABEL001.trd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Run dos = RunOn(Build::Dos, "discmill", c.disk, c.arguments, "", "\x1b", {}, c.before);
    EXPECT_EQ(dos.outcome.exitStatus, 0) << dos.outcome.errors;
    EXPECT_EQ(dos.files, c.before) << "the dump's ESC makes no file";
    const std::string dots = std::regex_replace(c.shown, std::regex("[\x80-\xFF]"), ".");
    EXPECT_THAT(Screen(dos.outcome.output), testing::Contains(HasSubstr("] (" + dots + ")")))
        << dos.outcome.output;
  }
}

// dosrun moves its clock over the program's waits; polled turn by turn the run
// is the same, to the microsecond of the machine's time: retries, motor
// cycles, a key, the controller's status polled while a sector passes, and in
// the fast order, whose reads follow the disk's turning, the sums taken
// between looks at the flag on a slow PC.
TEST_F(DosBuild, WaitsMovedOverGiveTheRunPolledTurnByTurn) {
  const auto disk = samples::MakeTrDosDisk("POLLED");
  const char* faults = "bad 0 0 5 crc 2\nbad 0 1 12 crc\nmissing 1 0 16\nkey 1 1 16 27\n";
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> runner;
  } cases[] = {
      {{"/o", "/r4"}, {}},
      {{"/f"}, {"--ns-per-instruction", "500"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    std::vector<std::string> everyPoll = c.runner;
    everyPoll.push_back("--every-poll");
    const Run fast = RunOn(Build::Dos, "discmill", disk, c.arguments, faults, "", c.runner);
    const Run polled = RunOn(Build::Dos, "discmill", disk, c.arguments, faults, "", everyPoll);
    EXPECT_EQ(fast.outcome.exitStatus, 0) << fast.outcome.errors;
    EXPECT_EQ(polled.outcome.exitStatus, fast.outcome.exitStatus);
    EXPECT_EQ(polled.outcome.output, fast.outcome.output);
    EXPECT_EQ(polled.files, fast.files);
    EXPECT_TRUE(polled.contents == fast.contents) << "the files differ";
    EXPECT_EQ(polled.trace, fast.trace);
    EXPECT_THAT(fast.end, testing::StartsWith("END "));
    EXPECT_EQ(polled.end, fast.end) << "the machine's time";
  }
}

// What a program writes to a terminal (a pseudo-terminal that is also its
// keyboard), with its exit status; standard error goes to a file.
std::pair<std::string, int> RunOnTerminal(
    Build build, const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::string& directory, const std::string& errors,
    const std::vector<std::string>& runnerOptions = {}) {
  std::vector<std::string> args = {build == Build::Dos ? DOSRUN_PATH : DISCMILL_PATH};
  if (program == "discloom" && build == Build::Linux) args[0] = DISCLOOM_PATH;
  if (build == Build::Dos) {
    args.insert(args.end(), runnerOptions.begin(), runnerOptions.end());
    args.push_back(DosProgramPath(program));
  }
  args.insert(args.end(), arguments.begin(), arguments.end());
  // The settings first: a LANG among them is the one the program sees.
  std::vector<std::string> env;
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  env.insert(env.end(), {"PATH=/usr/bin:/bin", "LANG=C", "TERM=vt100"});
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(errorFile, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    alarm(120);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  std::string output;
  for (;;) {
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has closed the terminal
    }
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

TEST_F(DosBuild, OnATerminalBothBuildsWriteTheSameBytesClearAndCursorMovesIncluded) {
  // The dump view moves the cursor along its rows; a key from the fault script
  // answers its prompt, and ESC ends the run after the first cylinder.
  samples::WriteFile(media / "disk.trd", samples::MakeTrDosDisk("SCREEN"));
  WriteText(media / "faults", "key 0 0 2 32\nkey 0 1 16 27\n");
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"DISC_DRIVE_A", media / "disk.trd"}, {"DISC_FAULTS_A", media / "faults"}};
  TempDir linuxWork, dosWork;
  const auto linux = RunOnTerminal(Build::Linux, "discmill", {"/d2"}, environment, linuxWork.Path(),
                                   media / "linux.err");
  const auto dos = RunOnTerminal(Build::Dos, "discmill", {"/d2"}, environment, dosWork.Path(),
                                 media / "dos.err");
  EXPECT_EQ(linux.second, 0);
  EXPECT_EQ(dos.second, 0);
  EXPECT_THAT(linux.first, testing::StartsWith("\x1b[2J\x1b[H"));
  EXPECT_THAT(linux.first, HasSubstr("\x1b[55G"));
  EXPECT_EQ(dos.first, linux.first);
  EXPECT_EQ(ReadFile(dosWork / "SCREEN.trd"), ReadFile(linuxWork / "SCREEN.trd"));
}

TEST_F(DosBuild, OnTheScreenALabelsControlCodesShowAsGlyphsAndMoveNothing) {
  // A bell, a backspace, a line feed, a carriage return and an ANSI erase in
  // the label: the Linux build shows each control code as a dot, the DOS
  // build as the PC's glyph for it; nothing else on the screen differs.
  const std::string label("A\x07\x08\x0A\x0D\x1B[J", 8);
  samples::WriteFile(media / "disk.trd", samples::MakeTrDosDisk(label));
  WriteText(media / "faults", "key 0 0 2 27\n");
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"DISC_DRIVE_A", media / "disk.trd"},
      {"DISC_FAULTS_A", media / "faults"},
      {"LANG", "C.UTF-8"}};
  TempDir linuxWork, dosWork;
  const auto linux = RunOnTerminal(Build::Linux, "discmill", {}, environment, linuxWork.Path(),
                                   media / "linux.err");
  const auto dos =
      RunOnTerminal(Build::Dos, "discmill", {}, environment, dosWork.Path(), media / "dos.err");
  EXPECT_EQ(linux.second, 0);
  EXPECT_EQ(dos.second, 0) << ReadFile(media / "dos.err").size();
  std::vector<std::string> expected = Screen(linux.first);
  const auto row = std::find_if(expected.begin(), expected.end(), [](const std::string& r) {
    return r.rfind("Disk name: [A.....[J", 0) == 0;
  });
  ASSERT_NE(row, expected.end()) << linux.first;
  row->replace(0, 20, "Disk name: [A\u2022\u25d8\u25d9\u266a\u2190[J");
  EXPECT_EQ(Screen(dos.first), expected);
  EXPECT_EQ(dosWork.Files(), linuxWork.Files());
}

TEST_F(DosBuild, TheClearBlanksTheWholeScreenInA43Or50RowMode) {
  // dosrun serves only a clear of its whole screen, as the BIOS data area
  // gives its size; any other window stops the run (status 125).
  for (const char* rows : {"25", "43", "50"}) {
    SCOPED_TRACE(std::string(rows) + " rows");
    TempDir work;
    const auto dos = RunOnTerminal(Build::Dos, "discmill", {"/h"}, {{"DISC_DRIVE_A", "empty"}},
                                   work.Path(), media / "dos.err", {"--screen-rows", rows});
    const std::vector<uint8_t> errors = ReadFile(media / "dos.err");
    EXPECT_EQ(dos.second, 0) << std::string(errors.begin(), errors.end());
    EXPECT_THAT(dos.first, testing::StartsWith("\x1b[2J\x1b[H"));
  }
}

// Where the driver's buffer lies in the program's image, from the link map: in
// the data segment, which follows the code.
uint32_t SectorBufferOffset(const std::string& program) {
  std::string map = DosProgramPath(program);
  map.replace(map.size() - 3, 3, "map");
  const std::vector<uint8_t> bytes = ReadFile(map);
  const std::string text(bytes.begin(), bytes.end());
  std::smatch buffer, code;
  if (!std::regex_search(text, buffer, std::regex("0x([0-9a-f]+) +SectorBuffer\n")) ||
      !std::regex_search(text, code, std::regex("0x([0-9a-f]+) +__code_size = ")))
    return 0;
  return static_cast<uint32_t>(std::stoul(code[1].str(), nullptr, 16) +
                               std::stoul(buffer[1].str(), nullptr, 16));
}

// PSP segments that put the start of the buffer, as loaded, at a chosen place
// in a 64 KiB page: at the page's start and just past it, and around each
// point where a transfer of a 256-byte or 1024-byte sector, or the whole
// 8 KiB buffer, would run over the page's end. (The placement itself is
// tested for every segment in tests/dos.)
std::vector<uint16_t> SweptSegments(uint32_t bufferOffset) {
  std::set<uint32_t> places = {0};
  for (uint32_t size : {256u, 1024u, 8192u})
    for (uint32_t at : {0x10000 - size - 16, 0x10000 - size, 0x10000 - size + 16})
      places.insert(at);
  places.insert(0x10000 - 16);
  places.insert(16);
  std::vector<uint16_t> segments;
  for (uint32_t place : places) {
    // The image starts 10h paragraphs above the PSP; from 0x0800 upwards.
    const uint32_t imageStart = (place - bufferOffset) & 0xFFF0;
    segments.push_back(static_cast<uint16_t>(0x1000 + imageStart / 16 - 0x10));
  }
  return segments;
}

TEST_F(DosBuild, WhereverDosLoadsTheProgramTheDiskIsImagedExactly) {
  for (const char* program : {"discmill", "discloom"}) {
    const bool mill = std::string(program) == "discmill";
    const uint32_t offset = SectorBufferOffset(program);
    ASSERT_NE(offset, 0u) << "no SectorBuffer in the link map of " << program;
    const auto disk = mill ? samples::MakeTrDosDisk("SWEEP") : samples::MakeIsDosDisk("SWEEP");
    // ESC as the last sector of the second cylinder is read: two cylinders in
    // the image.
    const char* faults = mill ? "key 1 1 16 27\n" : "key 1 1 9 27\n";
    const size_t expected = 2 * (mill ? TrdCylinder : IsdCylinder);
    for (uint16_t segment : SweptSegments(offset)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", segment);
      SCOPED_TRACE(std::string(program) + " loaded at " + hex);
      const Run run = RunOn(Build::Dos, program, disk, {}, faults, "", {"--load-segment", hex});
      EXPECT_EQ(run.outcome.exitStatus, 0) << run.outcome.errors;
      const auto image =
          std::find(run.files.begin(), run.files.end(), mill ? "SWEEP.trd" : "SWEEP.isd");
      ASSERT_NE(image, run.files.end());
      EXPECT_TRUE(run.contents[static_cast<size_t>(image - run.files.begin())] ==
                  std::vector<uint8_t>(disk.begin(), disk.begin() + static_cast<long>(expected)))
          << "the image differs from the disk";
    }
  }
}

TEST_F(DosBuild, TheDeepestStackUseLeavesRoomForInterruptFrames) {
  // The deepest paths: a name that must be numbered, failing sectors, the dump.
  constexpr unsigned kMargin = 2048;
  for (const char* program : {"discmill", "discloom"}) {
    SCOPED_TRACE(program);
    const bool mill = std::string(program) == "discmill";
    std::string stk = DosProgramPath(program);
    stk.replace(stk.size() - 3, 3, "STK");
    const Run run = RunOn(Build::Dos, program,
                          mill ? samples::MakeTrDosDisk("DEEP") : samples::MakeIsDosDisk("DEEP"),
                          {"/d2"}, "bad 0 1 3 crc\nmissing 1 0 4\nkey 2 0 1 27\n", " ",
                          {"--stack-report", stk}, {mill ? "DEEP.trd" : "DEEP.isd"});
    EXPECT_EQ(run.outcome.exitStatus, 0) << run.outcome.errors;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(run.outcome.errors, found,
                                  std::regex("dosrun: stack: ([0-9]+) of ([0-9]+) bytes used, "
                                             "([0-9]+) to spare\n")))
        << run.outcome.errors;
    EXPECT_GE(std::stoul(found[3].str()), kMargin) << found[0];
    EXPECT_GT(std::stoul(found[1].str()), 1024u) << "the run went deep: " << found[0];
  }
}

TEST_F(DosBuild, CtrlBreakStopsTheMotorsAndKeepsTheImageWrittenSoFar) {
  const auto disk = samples::MakeTrDosDisk("BROKEN");
  const Run run = RunOn(Build::Dos, "discmill", disk, {}, "", "", {"--break-after", "8000"});
  // 130 as the DOS build documents it: the status of a break on Linux too.
  EXPECT_EQ(run.outcome.exitStatus, 130) << run.outcome.errors;
  const auto found = std::find(run.files.begin(), run.files.end(), "BROKEN.trd");
  ASSERT_NE(found, run.files.end());
  const std::vector<uint8_t>& image = run.contents[static_cast<size_t>(found - run.files.begin())];
  EXPECT_GT(image.size(), 0u);
  EXPECT_LT(image.size(), disk.size());
  EXPECT_EQ(image.size() % 4096, 0u) << "whole track sides";
  EXPECT_TRUE(image ==
              std::vector<uint8_t>(disk.begin(), disk.begin() + static_cast<long>(image.size())));
  // The last thing the drive hears: motors off.
  EXPECT_THAT(run.trace, testing::EndsWith("DOR 0C\n"));
}

// Ctrl-C at the terminal reaches the program as the Ctrl-Break it is on a PC:
// the program's own stop runs, as above.
TEST_F(DosBuild, CtrlCIsTheProgramsCtrlBreak) {
  const auto disk = samples::MakeTrDosDisk("BROKEN");
  samples::WriteFile(media / "disk.trd", disk);
  TempDir work;
  Invocation run;
  run.program = "discmill";
  run.build = Build::Dos;
  run.directory = work.Path();
  run.environment = {{"DISC_DRIVE_A", media / "disk.trd"}, {"DISC_CLOCK", "real"}};
  RunningProgram program(run);
  ASSERT_TRUE(program.WaitForOutput("Dumping 80 tracks..."));
  // A few cylinders into the run, on the drive's own time.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  program.Signal(SIGINT);
  const Outcome outcome = program.Finish();
  EXPECT_EQ(outcome.exitStatus, 130) << outcome.errors;
  EXPECT_THAT(outcome.errors, HasSubstr("stopped with exit status 130")) << "its own summary";
  const std::vector<uint8_t> image = ReadFile(work / "BROKEN.trd");
  EXPECT_GT(image.size(), 0u);
  EXPECT_EQ(image.size() % 4096, 0u) << "whole track sides";
  EXPECT_TRUE(image ==
              std::vector<uint8_t>(disk.begin(), disk.begin() + static_cast<long>(image.size())));
}

// The text beside the programs reads as DOS shows a text: TYPE and EDIT on a
// screen of 80 columns, any code page.
TEST_F(DosBuild, TheReadmeBesideTheProgramsIsADosText) {
  const std::string exe = DosProgramPath("discmill");
  const std::vector<uint8_t> text = ReadFile(exe.substr(0, exe.rfind('/')) + "/README.TXT");
  ASSERT_FALSE(text.empty());
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t byte = text[i];
    if (byte == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "a CR alone at byte " << i;
      column = 0;
      ++i;
      continue;
    }
    ASSERT_NE(byte, '\n') << "a line feed without its CR at byte " << i;
    ASSERT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << i;
    ASSERT_LT(++column, 80u) << "a line wider than the screen at byte " << i;
  }
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace programs
