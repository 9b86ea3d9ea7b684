// DISCMILL.EXE on QEMU's PC: an independent model of the PC's floppy
// controller (QEMU's), its 8237 DMA, timer and interrupt controller, and
// SeaBIOS, whose IRQ 6 handler sets bit 7 of 0040:003E as the IBM BIOS does.
// There is no DOS: a loader of our own (PcLoader.S, PcDos.cpp) boots from
// QEMU's hard disk, starts the program as DOS would and serves its DOS calls;
// what the program writes leaves the machine through QEMU's debug console
// port, in frames this test takes apart.
//
// QEMU's disk is 512-byte slots whose geometry follows the image size: the
// sample TR-DOS disk stands in a 1.44 MB image, sector (C,H,R) in the first
// half of slot R of track side C*2+H, readable at 500 kb/s only (READ DATA
// with N=1 returns the first 256 bytes of a slot). So this shows the DOS
// build's own hardware access (ports, DMA page and count, the BIOS flag, the
// timer waits, the data rate probe) against a model that is not the
// project's; it cannot show CRC errors, missing sectors, other data rates or
// 1024-byte sectors (QEMU has none of them), which the emulated PC covers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SampleDisks.h"
#include "programs/ProgramRun.h"

namespace {

using programs::Screen;
using testing::Contains;
using testing::Each;
using testing::HasSubstr;

constexpr int Cylinders = 80, TrDosSectors = 16;

// What the program gave out of the machine.
struct PcRun {
  int qemuStatus = -1;
  int exitStatus = -1;       // the program's, from its 'X' frame
  std::string log;           // handle 1
  std::string errors;        // handle 2
  std::string refused;       // the loader's reason, if it could not start it
  int unsupportedCall = -1;  // AX of a DOS call the loader does not serve
  std::map<std::string, std::vector<uint8_t>> files;
};
PcRun pc;
std::vector<uint8_t> disk;  // the sample disk, as a .trd

// The frames of PcDos.cpp.
PcRun Parse(const std::vector<uint8_t>& out) {
  PcRun run;
  size_t at = 0;
  const auto byte = [&]() -> unsigned { return at < out.size() ? out[at++] : 0u; };
  const auto word = [&]() -> unsigned { return byte() | byte() << 8; };
  const auto bytes = [&](size_t count) {
    const size_t end = std::min(out.size(), at + count);
    std::string text(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(end));
    at = end;
    return text;
  };
  while (at < out.size()) {
    switch (byte()) {
      case 'O': {
        const unsigned handle = byte();
        const std::string text = bytes(word());
        (handle == 1 ? run.log : run.errors) += text;
        break;
      }
      case 'F': {
        const std::string name = bytes(byte());
        const unsigned low = word();
        const size_t size = low | static_cast<size_t>(word()) << 16;
        const std::string content = bytes(size);
        run.files[name].assign(content.begin(), content.end());
        break;
      }
      case 'X':
        run.exitStatus = static_cast<int>(byte());
        break;
      case 'U':
        run.unsupportedCall = static_cast<int>(word());
        break;
      case 'E':
        while (at < out.size() && out[at] != 0) run.refused += static_cast<char>(out[at++]);
        ++at;
        break;
      default:
        run.refused += "(a frame of no known kind)";
        return run;
    }
  }
  return run;
}

// The boot disk: the loader, a sector with the command tail (as the PSP holds
// it at 80h) and the environment (from byte 128), then the program.
std::vector<uint8_t> BootDisk(const std::string& tail) {
  std::vector<uint8_t> image = programs::ReadFile(PC_LOADER);
  std::vector<uint8_t> parameters(512);
  parameters[0] = static_cast<uint8_t>(tail.size());
  std::copy(tail.begin(), tail.end(), parameters.begin() + 1);
  parameters[1 + tail.size()] = '\r';
  image.insert(image.end(), parameters.begin(), parameters.end());
  const std::vector<uint8_t> program = programs::ReadFile(DISCMILL_EXE_PATH);
  image.insert(image.end(), program.begin(), program.end());
  image.resize(1 << 20);
  return image;
}

std::string QemuProgram() {
  for (const char* name : {"qemu-system-i386", "qemu-system-x86_64"}) {
    for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
      const std::string path = std::string(folder) + "/" + name;
      if (access(path.c_str(), X_OK) == 0) return path;
    }
  }
  return "";
}

// One boot of QEMU's PC, on the emulator alone (TCG). Its clock is counted in
// instructions, 128 ns each (-icount shift=7, about what an instruction of this
// code takes on a 386 or 486 of the time): the program's waits poll the timer,
// and they last as many of the machine's milliseconds as they should while the
// host runs the polls at its own speed. The program's output, its files and its
// status leave through the debug console port (E9h) into a file; its end
// stops QEMU through isa-debug-exit, with status (v << 1) | 1.
int RunQemu(const std::string& qemu, const std::string& work) {
  std::vector<std::string> arguments = {
      "timeout",
      "120",
      qemu,
      "-M",
      "pc",
      "-accel",
      "tcg",
      "-icount",
      "shift=7,sleep=off",
      "-m",
      "16",
      "-nodefaults",
      "-display",
      "none",
      "-no-reboot",
      "-boot",
      "c",
      "-drive",
      "if=ide,format=raw,file=" + work + "/boot.img",
      "-drive",
      "if=floppy,format=raw,readonly=on,file=" + work + "/floppy.img",
      "-chardev",
      "file,id=out,path=" + work + "/out.bin",
      "-device",
      "isa-debugcon,iobase=0xe9,chardev=out",
      "-device",
      "isa-debug-exit,iobase=0xf4,iosize=0x04"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execvp("timeout", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The log of DISCMILL.EXE as rows: DOS text, CR LF at each row's end.
std::vector<std::string> Rows(const std::string& text) {
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return Screen(lines);
}

// The same program and disk under dosrun, on the emulated PC made to look
// as QEMU presents the disk: recorded at 500 kb/s, head 1 in the IDs of side 1.
struct EmulatedRun {
  programs::Outcome outcome;
  std::map<std::string, std::vector<uint8_t>> files;  // by their DOS names, in capitals
};

EmulatedRun RunUnderDosrun() {
  programs::TempDir media, work;
  programs::WriteText(media / "faults", "rate 500\nside1-head 1\n");
  programs::Invocation run;
  run.program = "discmill";
  run.build = programs::Build::Dos;
  run.directory = work.Path();
  run.environment = {{"DISC_DRIVE_A", SAMPLE_TRD}, {"DISC_FAULTS_A", media / "faults"}};
  EmulatedRun emulated;
  emulated.outcome = programs::Execute(run);
  for (const std::string& name : work.Files()) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    emulated.files[upper] = programs::ReadFile(work / name);
  }
  return emulated;
}

TEST(DosProgramsOnQemuPc, TheProgramRunsToItsEndWithStatus0) {
  EXPECT_EQ(pc.refused, "");
  EXPECT_EQ(pc.unsupportedCall, -1) << "int 21h AX=" << std::hex << pc.unsupportedCall;
  EXPECT_EQ(pc.exitStatus, 0) << pc.log << pc.errors;
  EXPECT_EQ(pc.qemuStatus, 1);  // isa-debug-exit: (0 << 1) | 1
}

// The probe finds the only rate QEMU's drive reads, the catalogue is read, and
// every sector of the disk is read clean into an image that is the disk.
TEST(DosProgramsOnQemuPc, TheImageIsTheDiskEverySectorReadClean) {
  const std::vector<std::string> rows = Rows(pc.log);
  EXPECT_THAT(rows, Contains("OK, 500 kb/s (0)"));
  EXPECT_THAT(rows, Contains("Disk name: [ZXGAMES] (ZXGAMES.trd)"));
  EXPECT_THAT(rows, Contains("Done."));
  EXPECT_THAT(pc.errors, HasSubstr("ZXGAMES.trd: 2560 of 2560 sectors read clean"));
  ASSERT_EQ(pc.files.count("ZXGAMES.TRD"), 1u);
  const std::vector<uint8_t>& image = pc.files.at("ZXGAMES.TRD");
  ASSERT_EQ(image.size(), disk.size());
  for (size_t at = 0; at < disk.size(); ++at) {
    ASSERT_EQ(image[at], disk[at])
        << "first difference at byte " << at << " (cylinder " << at / 8192 << ", side "
        << at / 4096 % 2 << ", sector " << at / 256 % 16 + 1 << ")";
  }
  ASSERT_EQ(pc.files.count("ZXGAMES.MAP"), 1u);
  const std::vector<uint8_t>& map = pc.files.at("ZXGAMES.MAP");
  const std::vector<std::string> mapRows = Rows(std::string(map.begin(), map.end()));
  std::vector<std::string> sides;
  for (const std::string& row : mapRows) {
    if (row.rfind("#   side ", 0) == 0) sides.push_back(row.substr(12));
  }
  EXPECT_EQ(sides.size(), 4u);
  EXPECT_THAT(sides, Each(std::string(40, '+')));
  EXPECT_THAT(mapRows, Contains("0x00000000  0x000A0000  +"));
}

// On QEMU's PC the log, the messages and the files are those of the same
// program on the emulated PC, byte for byte.
TEST(DosProgramsOnQemuPc, TheRunIsTheRunUnderDosrun) {
  const EmulatedRun emulated = RunUnderDosrun();
  ASSERT_EQ(emulated.outcome.exitStatus, 0) << emulated.outcome.errors;
  EXPECT_EQ(Rows(pc.log), Screen(emulated.outcome.output));
  EXPECT_EQ(Rows(pc.errors), Screen(emulated.outcome.errors));
  std::vector<std::string> names, expectedNames;
  for (const auto& [name, bytes] : pc.files) names.push_back(name);
  for (const auto& [name, bytes] : emulated.files) expectedNames.push_back(name);
  ASSERT_EQ(names, expectedNames);
  for (const auto& [name, bytes] : emulated.files) {
    EXPECT_TRUE(pc.files.at(name) == bytes) << name << " differs";
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const std::string qemu = QemuProgram();
  if (qemu.empty()) {
    std::printf("skipped: no qemu-system-i386 (scripts/install-deps --linux-guest installs it)\n");
    return 77;
  }
  disk = programs::ReadFile(SAMPLE_TRD);
  if (disk.size() != static_cast<size_t>(Cylinders * 2 * TrDosSectors * 256)) {
    std::fprintf(stderr, "no sample disk at %s\n", SAMPLE_TRD);
    return 1;
  }
  const std::string work = QEMU_PC_WORK;
  std::filesystem::create_directories(work);
  std::filesystem::remove(work + "/out.bin");
  samples::WriteFile(work + "/floppy.img", samples::QemuHighDensityImage(disk));
  samples::WriteFile(work + "/boot.img", BootDisk(""));
  pc.qemuStatus = RunQemu(qemu, work);
  const int qemuStatus = pc.qemuStatus;
  pc = Parse(programs::ReadFile(work + "/out.bin"));
  pc.qemuStatus = qemuStatus;
  if (qemuStatus == 124) std::fprintf(stderr, "QEMU did not end within 120 s\n");
  return RUN_ALL_TESTS();
}
