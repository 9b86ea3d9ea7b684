// The command line of the Linux programs, as GNU programs take theirs:
//
//   discmill [OPTION]... [DRIVE] [IMAGE]
//
// in any order. An option has a short form (-r 5, -r5, several flags in one
// word: -tof) and a long one (--retries=5, --retries 5, or any start of the
// name that fits no other: --retr=5); "--" ends the options. DRIVE is a: or
// b:, IMAGE the one parameter that is neither, wherever it stands.
//
// The keys of the DOS programs are taken too, but only in the shapes their
// help shows (/r with a digit from 4 to 9, /m and /t with the digits of the
// program's track table or none, /d with 1 to 9 or none, /o, /f, /u, /h,
// /?): a parameter that begins with "/" and holds a second "/" or a "." is a
// path. Anything else that begins with "/" or "-" is refused, as are a second
// drive and a second image, before any drive is touched: no Linux habit may
// turn into another run than the one that was meant.
//
// One table of the options serves the parser, --help and the manual page.
#pragma once

#include <stdint.h>

#include "base/ShortText.h"
#include "frontend/Program.h"
#include "profiles/DiskProfile.h"

enum class LinuxAction : uint8_t {
  Run,      // the request: an imaging run, the help screen, or a list
  Usage,    // --help
  Version,  // --version
  Refused,  // a parameter that cannot be used: `refusal` says which, and why
};

struct LinuxCommand {
  LinuxAction action;
  ProgramRequest request;
  // --disk: the disk image (or floppy device) that is the disk in the chosen
  // drive, as DISC_DRIVE_A or DISC_DRIVE_B names one; empty when not given.
  ShortText disk;
  // Whether IMAGE was given (the request's ImageName is then that name).
  bool imageTyped;
  // One line for standard error, without the program's name before it: the
  // parameter, what is accepted in its place, and where the help is.
  ShortText refusal;
};

// Reads the parameters (argv without the program's name).
void ReadLinuxCommandLine(int count, const char* const* parameters, const DiskProfile& profile,
                          LinuxCommand& command);

using TextLineSink = void (*)(const ShortText& line);

// The help of --help, line by line (each at most 79 columns).
void ShowUsage(const DiskProfile& profile, TextLineSink sink);

// The manual page's synopsis and its list of options, as roff lines.
void ManualSynopsis(const DiskProfile& profile, TextLineSink sink);
void ManualOptions(const DiskProfile& profile, TextLineSink sink);
