// dosrun: runs the DOS build of the programs (or any small real-mode MZ program
// that keeps to the services below) on the emulated PC.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Startup.h"
#include "tools/dosrun/DosRunner.h"

namespace {

void Usage(std::FILE* to) {
  std::fprintf(
      to,
      "usage: dosrun [--load-segment HEX] [--break-after MS] [--stack-report FILE.STK]\n"
      "              [--screen-rows N] [--ns-per-instruction N] [--every-poll]\n"
      "              PROGRAM.EXE [parameters...]\n"
      "Runs a real-mode DOS program on the emulated PC of the DISC_ settings (DISC_DRIVE_A,\n"
      "DISC_DRIVE_B, DISC_FAULTS_A, DISC_FAULTS_B, DISC_CLOCK, DISC_TRACE), with its\n"
      "console on standard output, its keys from standard input and its files in the\n"
      "current directory. Its exit status is the program's.\n"
      "  --load-segment HEX  the segment of the program's PSP (default 0800); the image\n"
      "                      is loaded 10h paragraphs above it\n"
      "  --break-after MS    press Ctrl-Break once the machine's clock passes MS ms\n"
      "  --stack-report FILE.STK\n"
      "                      the program's stack as FILE.STK (beside the .EXE)\n"
      "                      describes it; its deepest use is told on standard error\n"
      "  --screen-rows N     the text mode's rows: 25 (default), 43 or 50\n"
      "  --ns-per-instruction N\n"
      "                      the machine's time each instruction takes, the program's\n"
      "                      and its BIOS's and DOS's: %u (default) is a 386DX or a 486\n"
      "                      of the time, 500 a 386SX at 16 MHz\n"
      "  --every-poll        emulate each turn of a loop that only waits on a status\n"
      "                      port, instead of moving the clock on to the moment its\n"
      "                      value can change (slower; the run is the same)\n"
      "Each port access takes 1 us of the machine's time; each BIOS or DOS service\n"
      "the instructions of its own work, and the time of the bus cycles and the hard\n"
      "disk it waits for (docs/dos-build.md lists them). DISC_CLOCK=real keeps that\n"
      "time in step with the host's clock. A program that uses a service dosrun\n"
      "lacks, crashes, or runs for an hour of the machine's time is stopped with exit\n"
      "status %d.\n",
      dosrun::kDefaultNsPerInstruction, dosrun::kGuestFailure);
}

[[noreturn]] void BadUsage(const std::string& message) {
  std::fprintf(stderr, "dosrun: %s\n", message.c_str());
  Usage(stderr);
  std::exit(dosrun::kRefused);
}

bool ParseNumber(const char* text, int base, long long limit, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, base);
  return text[0] != '\0' && *end == '\0' && errno == 0 && value >= 0 && value <= limit;
}

}  // namespace

int main(int argc, char** argv) {
  dosrun::RunOptions options;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      Usage(stdout);
      return 0;
    }
    if (option == "--every-poll") {
      options.fastForward = false;
      continue;
    }
    if (i + 1 >= argc) BadUsage(option + " needs a value");
    long long value = 0;
    if (option == "--load-segment") {
      if (!ParseNumber(argv[++i], 16, 0x9FFF, value))
        BadUsage("--load-segment takes a segment in hexadecimal");
      options.pspSegment = static_cast<uint16_t>(value);
    } else if (option == "--break-after") {
      if (!ParseNumber(argv[++i], 10, 3600000, value)) BadUsage("--break-after takes milliseconds");
      options.breakAfterMs = value;
    } else if (option == "--screen-rows") {
      if (!ParseNumber(argv[++i], 10, 50, value) || (value != 25 && value != 43 && value != 50))
        BadUsage("--screen-rows takes 25, 43 or 50");
      options.screenRows = static_cast<int>(value);
    } else if (option == "--ns-per-instruction") {
      if (!ParseNumber(argv[++i], 10, dosrun::kMostNsPerInstruction, value) || value == 0)
        BadUsage("--ns-per-instruction takes nanoseconds, from 1 to " +
                 std::to_string(dosrun::kMostNsPerInstruction));
      options.nsPerInstruction = static_cast<uint32_t>(value);
    } else if (option == "--stack-report") {
      options.stackReport = argv[++i];
    } else {
      BadUsage("unknown option " + option);
    }
  }
  if (i >= argc) BadUsage("name the program to run");
  options.program = argv[i++];
  for (; i < argc; ++i) options.arguments.push_back(argv[i]);
  ExitProgram(dosrun::RunDosProgram(options));
}
