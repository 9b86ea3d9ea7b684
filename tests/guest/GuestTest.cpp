// discmill through a real Linux floppy driver: Debian's kernel booted under
// QEMU, the floppy module rebuilt with raw commands by scripts/floppy-module,
// and a TR-DOS disk in QEMU's floppy controller. The guests' steps are in
// guest-init; run-guest boots the guests below at once and this program checks
// what they printed.
//
// What QEMU's controller can present, and so what is tested here: a disk of
// 512-byte slots whose geometry follows the image size. A 1.44 MB image gives
// 18 slots a track side at 500 kb/s, and READ DATA with N=1 returns the first
// 256 bytes of slot R, so a TR-DOS disk stands in it sector by sector
// (QemuFloppy below). QEMU takes the head from the H byte of each command, so
// side 1 carries head 1 in its IDs, unlike a disk TR-DOS formatted. What it
// cannot present: other data rates (300 kb/s fails in the kernel, 250 kb/s
// needs a 720 KB image of 512-byte sectors), CRC errors and missing data
// marks (it has none), and 1024-byte sectors (N=3 returns 512 bytes), so the
// iS-DOS path and damaged disks are covered by the tests of the Linux machine
// against a scripted raw-command transport, not here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SampleDisks.h"
#include "programs/ProgramRun.h"

namespace {

using programs::Screen;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr int Cylinders = 80, TrDosSectors = 16;

// What one step of the guest gave: its exit status, its output, its files.
struct Step {
  int status = -1;
  std::string output;
  std::string errors;
  std::string trace;  // the controller commands, as DISC_TRACE writes them
  std::map<std::string, std::vector<uint8_t>> files;
};

// Each guest loads the rebuilt module and takes its steps; the two imaging
// runs, each most of a guest's time, are in guests of their own.
struct Guest {
  const char* steps;  // guest-init's, in their order
  std::map<std::string, Step> printed;
};
Guest guests[] = {{"load,probe,plain,unload,stockprobe,stock", {}}, {"load,setting", {}}};

std::vector<uint8_t> disk;  // the TR-DOS disk in QEMU's drive, as a .trd

// The step of that name in the first guest that took it (an empty one, status
// -1, where none did).
const Step& StepNamed(const std::string& name) {
  for (const Guest& guest : guests) {
    const auto found = guest.printed.find(name);
    if (found != guest.printed.end()) return found->second;
  }
  static const Step none;
  return none;
}

std::vector<uint8_t> Base64(const std::string& text) {
  std::vector<uint8_t> bytes;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else
      continue;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}

// The guest prints "@@@ STEP name status", then "@@@ STDOUT", "@@@ STDERR"
// and "@@@ FILE name" each followed by base64 lines, then "@@@ END".
std::map<std::string, Step> ParseConsole(const std::string& console) {
  std::map<std::string, Step> parsed;
  Step* step = nullptr;
  std::string section, base64;
  auto close = [&] {
    if (step == nullptr || section.empty()) return;
    const std::vector<uint8_t> bytes = Base64(base64);
    const std::string text(bytes.begin(), bytes.end());
    if (section == "STDOUT") step->output = text;
    if (section == "STDERR") step->errors = text;
    if (section == "TRACE") step->trace = text;
    if (section.rfind("FILE ", 0) == 0) step->files[section.substr(5)] = bytes;
  };
  size_t at = 0;
  while (at < console.size()) {
    size_t end = console.find('\n', at);
    if (end == std::string::npos) end = console.size();
    std::string line = console.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first mark may follow the terminal controls of the firmware's screen.
    const size_t mark = line.find("@@@ ");
    if (mark == std::string::npos) {
      base64 += line;
      continue;
    }
    line.erase(0, mark);
    close();
    section.clear();
    base64.clear();
    char name[64];
    int status;
    if (std::sscanf(line.c_str(), "@@@ STEP %63s %d", name, &status) == 2) {
      step = &parsed[name];
      step->status = status;
    } else if (line == "@@@ STDOUT" || line == "@@@ STDERR" || line == "@@@ TRACE" ||
               line.rfind("@@@ FILE ", 0) == 0) {
      section = line.substr(4);
    } else {
      step = nullptr;
    }
  }
  return parsed;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A trace with the answers only QEMU's model gives made like a uPD765's. A
// READ DATA that the DMA count ends reports, in QEMU, the ID of the sector
// just read and the size code of its 512-byte slots, where a uPD765 reports
// the next sector's ID (C+1 and R=1 after the track's last sector) and the
// size code it was given: only ST0, ST1 and ST2 of each result are kept.
// QEMU's disk is read-only, so its drive shows write protection (ST3 bit 6).
// A uPD765 gives up a RECALIBRATE after 77 step pulses (ST0 70: abnormal end,
// equipment check), as it does from cylinder 79 at the end of a run; the
// 82078 that QEMU models reaches track 0 (ST0 20). The emulated PC's closing
// line of its own clock ("END ...") has no counterpart. The commands
// themselves must be the same.
std::vector<std::string> Comparable(const std::string& trace) {
  std::vector<std::string> lines = Lines(trace);
  std::erase_if(lines, [](const std::string& line) { return line.rfind("END ", 0) == 0; });
  bool recalibrating = false;
  for (std::string& line : lines) {
    unsigned st3;
    char kept[64];
    if (line.rfind("RECALIBRATE ", 0) == 0) recalibrating = true;
    if (recalibrating && line.rfind("INTERRUPT 70 ", 0) == 0) line.replace(10, 2, "20");
    if (line.rfind("INTERRUPT ", 0) == 0) recalibrating = false;
    if (line.rfind("RESULT ", 0) == 0 && line.size() > 15) {
      line.resize(15);  // "RESULT" and the three status bytes
    } else if (std::sscanf(line.c_str(), "ST3 %X", &st3) == 1) {
      std::snprintf(kept, sizeof kept, "ST3 %02X", st3 & ~0x40u);
      line = kept;
    }
  }
  return lines;
}

std::string Hex(const std::vector<uint8_t>& bytes, size_t at, size_t length) {
  std::string hex;
  char digits[3];
  for (size_t i = at; i < at + length; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    hex += digits;
  }
  return hex;
}

// The same disk on the emulated drive, made to look as QEMU presents it:
// recorded at 500 kb/s, head 1 in the IDs of side 1.
struct EmulatedRun {
  programs::Outcome outcome;
  std::string trace;
  std::map<std::string, std::vector<uint8_t>> files;  // what it left where it ran
};

EmulatedRun RunOnTheEmulatedDrive() {
  programs::TempDir media, work;
  programs::WriteText(media / "faults", "rate 500\nside1-head 1\n");
  programs::Invocation run;
  run.program = "discmill";
  run.directory = work.Path();
  run.environment = {{"DISC_DRIVE_A", SAMPLE_TRD},
                     {"DISC_FAULTS_A", media / "faults"},
                     {"DISC_TRACE", media / "trace"}};
  EmulatedRun emulated;
  emulated.outcome = programs::Execute(run);
  const std::vector<uint8_t> trace = programs::ReadFile(media / "trace");
  emulated.trace.assign(trace.begin(), trace.end());
  for (const std::string& name : work.Files())
    emulated.files[name] = programs::ReadFile(work / name);
  return emulated;
}

TEST(LinuxGuest, TheModuleScriptLoadsTheRebuiltModuleAndPutsTheStockOneBack) {
  for (const Guest& guest : guests) {
    SCOPED_TRACE(guest.steps);
    const auto load = guest.printed.find("load");
    ASSERT_NE(load, guest.printed.end());
    EXPECT_EQ(load->second.status, 0) << load->second.errors;
    EXPECT_EQ(load->second.output, "floppy module: loaded, rebuilt with raw commands\n");
  }
  const Step& unload = StepNamed("unload");
  EXPECT_EQ(unload.status, 0) << unload.errors;
  EXPECT_THAT(unload.output, HasSubstr("floppy module: loaded, the stock one"));
}

// Before any program: raw READ DATA commands find the sectors where the image
// holds them, on both sides and at the last cylinder; the stock module refuses.
TEST(LinuxGuest, RawReadsFindEachTrDosSectorInQemusSlots) {
  const Step& probe = StepNamed("probe");
  ASSERT_EQ(probe.status, 0) << probe.output << probe.errors;
  const std::vector<std::string> replies = Lines(probe.output);
  const int sectors[][3] = {{0, 0, 1}, {0, 1, 1}, {79, 1, 16}};
  ASSERT_EQ(replies.size(), 3u) << probe.output;
  for (size_t i = 0; i < replies.size(); ++i) {
    const auto [c, h, r] = sectors[i];
    unsigned st0, st1, st2, rc, rh, rr, rn;
    long left;
    char data[600] = "";
    ASSERT_EQ(std::sscanf(replies[i].c_str(), "%X %X %X %X %X %X %X left=%ld data=%599s", &st0,
                          &st1, &st2, &rc, &rh, &rr, &rn, &left, data),
              9)
        << replies[i];
    SCOPED_TRACE(replies[i]);
    EXPECT_EQ(st0 & 0xC0, 0u);  // QEMU may set SE (0x20) after a read: only IC counts
    EXPECT_EQ(st0 & 0x04, static_cast<unsigned>(h) << 2);
    EXPECT_EQ(st1, 0u);
    EXPECT_EQ(st2, 0u);
    EXPECT_EQ(rc, static_cast<unsigned>(c));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(data, Hex(disk, samples::TrDosOffset(c, h, r), 256));
  }
  EXPECT_EQ(StepNamed("stockprobe").output, "errno 95\n");
}

class GuestImaging : public testing::TestWithParam<const char*> {};

// DISC_DRIVE_A=/dev/fd0 discmill, and plain discmill finding /dev/fd0 itself.
TEST_P(GuestImaging, TheScreenIsTheEmulatedDrivesAndTheImageIsTheDisk) {
  const Step& guest = StepNamed(GetParam());
  EXPECT_EQ(guest.status, 0) << guest.errors;
  const EmulatedRun emulated = RunOnTheEmulatedDrive();
  ASSERT_EQ(emulated.outcome.exitStatus, 0) << emulated.outcome.errors;
  EXPECT_EQ(Screen(guest.output), Screen(emulated.outcome.output));
  // The driver gives the kernel's controller the commands it gives the
  // emulated one, and gets the same answers where QEMU can give them.
  const std::vector<std::string> commands = Comparable(guest.trace);
  const std::vector<std::string> expected = Comparable(emulated.trace);
  const auto differ =
      std::mismatch(commands.begin(), commands.end(), expected.begin(), expected.end());
  EXPECT_TRUE(differ.first == commands.end() && differ.second == expected.end())
      << "the traces part at line " << differ.first - commands.begin() + 1 << ": \""
      << (differ.first == commands.end() ? "(end)" : *differ.first) << "\" over the kernel, \""
      << (differ.second == expected.end() ? "(end)" : *differ.second) << "\" on the emulated PC";
  EXPECT_THAT(Screen(guest.output), testing::Contains("Disk name: [ZXGAMES] (ZXGAMES.trd)"));

  // The same files (the image and its map), the map the same as well.
  std::vector<std::string> names, expectedNames;
  for (const auto& [name, bytes] : guest.files) names.push_back(name);
  for (const auto& [name, bytes] : emulated.files) expectedNames.push_back(name);
  ASSERT_EQ(names, expectedNames);
  for (const auto& [name, bytes] : emulated.files) {
    if (name != "ZXGAMES.trd") {
      EXPECT_TRUE(guest.files.at(name) == bytes) << name << " differs";
    }
  }
  const std::vector<uint8_t>& image = guest.files.at("ZXGAMES.trd");
  ASSERT_EQ(image.size(), disk.size());
  for (size_t at = 0; at < disk.size(); ++at) {
    ASSERT_EQ(image[at], disk[at])
        << "first difference at byte " << at << " (cylinder " << at / 8192 << ", side "
        << at / 4096 % 2 << ", sector " << at / 256 % 16 + 1 << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(LinuxGuest, GuestImaging, testing::Values("setting", "plain"));

TEST(LinuxGuest, TheStockModuleSaysRawCommandsAreMissingAndLeavesNoImage) {
  const Step& stock = StepNamed("stock");
  EXPECT_EQ(stock.status, 1);
  EXPECT_THAT(stock.errors, HasSubstr("scripts/floppy-module load"));
  EXPECT_THAT(stock.files, IsEmpty());
}

std::string Console(size_t guest) {
  return std::string(GUEST_WORK) + "/console-" + std::to_string(guest + 1) + ".log";
}

int RunGuests(const std::string& floppy) {
  std::vector<std::string> arguments = {RUN_GUEST,     GUEST_WORK, floppy,
                                        DISCMILL_PATH, PROBE_PATH, "--"};
  for (size_t i = 0; i < std::size(guests); ++i) {
    arguments.push_back(Console(i));
    arguments.push_back(guests[i].steps);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execv(RUN_GUEST, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  disk = programs::ReadFile(SAMPLE_TRD);
  if (disk.size() != static_cast<size_t>(Cylinders * 2 * TrDosSectors * 256)) {
    std::fprintf(stderr, "no sample disk at %s\n", SAMPLE_TRD);
    return 1;
  }
  const std::string floppy = std::string(GUEST_WORK) + "/floppy.img";
  std::filesystem::create_directories(GUEST_WORK);
  samples::WriteFile(floppy, samples::QemuHighDensityImage(disk));
  const int status = RunGuests(floppy);
  if (status == 77) return 77;  // no QEMU or no kernel packages here: skipped
  if (status != 0) {
    std::fprintf(stderr, "the guest could not be run (run-guest exit status %d)\n", status);
    return 1;
  }
  for (size_t i = 0; i < std::size(guests); ++i) {
    const std::vector<uint8_t> text = programs::ReadFile(Console(i));
    guests[i].printed = ParseConsole(std::string(text.begin(), text.end()));
  }
  return RUN_ALL_TESTS();
}
