#include "platform/host/Terminal.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Services.h"
#include "platform/Startup.h"

namespace {

// Read by the signal handlers: written only while no settings are kept.
volatile sig_atomic_t settingsKept = 0;
int terminalFd = -1;
termios keptSettings{};

const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal first, then the death the signal asked for, so that the shell
// sees the program ended by that signal.
void RestoreAndDie(int signalNumber) {
  RestoreTerminal();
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
    sigaction(signalNumber, &handler, nullptr);
  }
}

void KeepTerminalSettings(int fd, const termios& settings) {
  settingsKept = 0;
  terminalFd = fd;
  keptSettings = settings;
  settingsKept = 1;
  CatchEndingSignals();
}

void RestoreTerminal() {
  if (settingsKept != 0) tcsetattr(terminalFd, TCSANOW, &keptSettings);
}

void ReleaseTerminal() {
  RestoreTerminal();
  settingsKept = 0;
}

void ExitProgram(int status) {
  RestoreTerminal();
  std::fflush(nullptr);
  std::exit(status);
}
