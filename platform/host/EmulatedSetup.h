// The emulated PC that the settings describe, for every host program that runs
// the driver on it (the programs themselves, and runners of other builds):
//   DISC_DRIVE_A, DISC_DRIVE_B   a disk image file (.trd, .isd, .dsk) in that
//                                drive, or "empty" for a drive without a disk
//   DISC_FAULTS_A, DISC_FAULTS_B fault scripts for the drives
//   DISC_CLOCK                   "virtual" (the default) or "real"
//   DISC_TRACE                   a file for the trace of the controller's commands
#pragma once

#include <string>

#include "base/Services.h"
#include "platform/emulated/EmulatedPc.h"

namespace host {

// The name the messages on standard error begin with (the program's, from argv[0]).
void SetProgramName(const char* argv0);
const std::string& ProgramName();

// A setting that is set and not empty, or null.
const char* Setting(const char* name);

// A hint for the user on standard error. When standard output is a terminal,
// whose screen the program clears first, the hint is written again at the end,
// where it can be seen.
void Hint(const std::string& message);

// Ends the program with a message on standard error and exit status 2.
[[noreturn]] void Refuse(const std::string& message);

// The machine of the settings, made once. With no drive named at all it has no
// floppy controller, and says so on standard error. An unusable setting ends
// the program through Refuse.
emulated::EmulatedPc& EmulatedPcFromSettings();

// A file the run is to make (a typed image name, its map): the trace may not
// have that name. Said before TracedMachine.
void WillWrite(const std::string& path);

// The machine the driver is to talk to: `machine` itself, or with DISC_TRACE
// set, a trace around it that ends with the emulated time of the run.
Machine& TracedMachine(Machine& machine, emulated::EmulatedPc& pc);
// The same for a machine that keeps no emulated time (a real drive): the trace
// ends with the last command.
//
// The trace is made as a new file: a path that exists already (but a FIFO or a
// character device such as a terminal), a symbolic link, a file the settings
// name (a disk image, a fault script) or one the run is to write is refused
// with exit status 2. A write that fails is said once on standard error, and
// the run goes on (NoteLostLog).
Machine& TracedMachine(Machine& machine);
// The end of the trace, written once: at the exit, or at the latest by atexit.
void EndTrace();

// The keys of the emulated machine (pressed by a fault script) come first, then
// those typed on the host.
class MachineKeyboard final : public Keyboard {
 public:
  MachineKeyboard(emulated::EmulatedPc& pc, Keyboard& host) : pc_(pc), host_(host) {}
  bool KeyWaiting() override { return pc_.KeyWaiting() || host_.KeyWaiting(); }
  uint8_t ReadKey() override { return pc_.KeyWaiting() ? pc_.TakeKey() : host_.ReadKey(); }

 private:
  emulated::EmulatedPc& pc_;
  Keyboard& host_;
};

}  // namespace host
