#include "platform/host/Terminal.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/Services.h"
#include "platform/Startup.h"
#include "platform/host/EmulatedSetup.h"
#include "platform/host/HostServices.h"

namespace {

// Read by the signal handlers: written only while no settings are kept.
volatile sig_atomic_t settingsKept = 0;
// Whether the program's settings are on the terminal now (they are put there
// only while the program is in the terminal's foreground process group).
volatile sig_atomic_t programSettingsOn = 0;
volatile sig_atomic_t continuations = 0;
int terminalFd = -1;
termios keptSettings{};
termios programSettings{};  // what the program runs the terminal with

// SIGPIPE among them: "discmill | head" ends the program when the reader has
// had enough, and the shell must get its echo back all the same.
const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The terminal first, then the death the signal asked for, so that the shell
// sees the program ended by that signal.
void RestoreAndDie(int signalNumber) {
  // A program in the background that writes to the terminal, or sets it, is
  // stopped by SIGTTOU: stopped here, with the ending signals blocked, only
  // SIGKILL could end it. Blocked, SIGTTOU lets the write or the setting pass.
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, nullptr);
  RestoreTerminal();
  // A log keeps the row the run stood on (a SIGPIPE has no reader for it).
  if (signalNumber != SIGPIPE) FinishConsoles();
  CallStopHandler(128 + signalNumber);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signalNumber, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
}

// The program's own settings again, unless it now runs in the background,
// where a change of the terminal would only stop it again (SIGTTOU).
void ResumeProgramSettings() {
  ApplyProgramSettings();
  continuations = continuations + 1;
}

// Ctrl-Z: the shell gets its terminal back as it was while the program is
// stopped, and the program its single keys once it goes on.
void StopForJobControl(int) {
  const int savedErrno = errno;
  RestoreTerminal();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &standard, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(SIGTSTP);  // the program stops here until SIGCONT
  sigaction(SIGTSTP, &ours, nullptr);
  ResumeProgramSettings();
  errno = savedErrno;
}

// Continued after a stop that came from elsewhere (SIGSTOP, a debugger).
void Continued(int) {
  const int savedErrno = errno;
  ResumeProgramSettings();
  errno = savedErrno;
}

void CatchJobControlSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  struct sigaction previous {};
  sigaction(SIGTSTP, nullptr, &previous);
  if (previous.sa_handler != SIG_IGN) {
    struct sigaction handler {};
    handler.sa_handler = StopForJobControl;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &handler, nullptr);
  }
  struct sigaction handler {};
  handler.sa_handler = Continued;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &handler, nullptr);
}

// A crash (a fault of the program itself) restores the terminal too: a shell
// that does not repair it (dash -i) would be left without echo. Nothing else is
// done in a process that may be damaged; the handler that was there before (a
// sanitizer's report) or the signal's own death follows.
const int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
struct sigaction crashHandlersBefore[sizeof crashSignals / sizeof crashSignals[0]];

void RestoreAndCrash(int signalNumber, siginfo_t* info, void* context) {
  RestoreTerminal();
  for (size_t i = 0; i < sizeof crashSignals / sizeof crashSignals[0]; ++i) {
    if (crashSignals[i] != signalNumber) continue;
    const struct sigaction& before = crashHandlersBefore[i];
    sigaction(signalNumber, &before, nullptr);
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
      before.sa_sigaction(signalNumber, info, context);
      return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(signalNumber);
      return;
    }
  }
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signalNumber, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
}

void CatchCrashSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (size_t i = 0; i < sizeof crashSignals / sizeof crashSignals[0]; ++i) {
    struct sigaction handler {};
    handler.sa_sigaction = RestoreAndCrash;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(crashSignals[i], &handler, &crashHandlersBefore[i]);
  }
}

}  // namespace

void CatchEndingSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (const int signalNumber : endingSignals) {
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    // A signal that the program was started to ignore (nohup, a background
    // job) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = RestoreAndDie;
    sigemptyset(&handler.sa_mask);
    for (const int other : endingSignals) sigaddset(&handler.sa_mask, other);
    // No Ctrl-Z stop on the way out, while the ending signals are held.
    sigaddset(&handler.sa_mask, SIGTSTP);
    sigaction(signalNumber, &handler, nullptr);
  }
}

void KeepTerminalSettings(int fd, const termios& settings, const termios& programs) {
  settingsKept = 0;
  programSettingsOn = 0;
  terminalFd = fd;
  keptSettings = settings;
  programSettings = programs;
  settingsKept = 1;
  CatchEndingSignals();
  CatchJobControlSignals();
  CatchCrashSignals();
  ApplyProgramSettings();
}

bool InForeground() {
  if (settingsKept == 0) return false;
  // A terminal that is not the program's controlling terminal has no
  // foreground group for it (tcgetpgrp fails): no job control stops it there.
  const pid_t foreground = tcgetpgrp(terminalFd);
  return foreground < 0 || foreground == getpgrp();
}

void ApplyProgramSettings() {
  // Only the foreground process group may change the terminal's modes; one in
  // the background (started with "&", or sent there with bg) leaves the shell's
  // terminal as it is and reads no keys, until fg brings it forward.
  if (!InForeground()) return;
  if (tcsetattr(terminalFd, TCSANOW, &programSettings) == 0) programSettingsOn = 1;
}

int Continuations() { return continuations; }

void RestoreTerminal() {
  if (settingsKept == 0 || programSettingsOn == 0) return;
  // Never stopped by SIGTTOU on the way out, in the background or not.
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  tcsetattr(terminalFd, TCSANOW, &keptSettings);
  programSettingsOn = 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void ReleaseTerminal() {
  RestoreTerminal();
  settingsKept = 0;
}

namespace {
volatile sig_atomic_t logLost = 0;
}  // namespace

void NoteLostLog() { logLost = 1; }

void ExitProgram(int status) {
  RestoreTerminal();
  FinishConsoles();
  host::EndTrace();
  std::fflush(nullptr);
  // Only a run that would have said all is well: every other status says more.
  std::exit(status == 0 && logLost != 0 ? LostLogStatus : status);
}
