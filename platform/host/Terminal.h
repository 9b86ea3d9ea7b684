// The terminal settings that the keyboard changes, kept so that every way out of
// the program puts them back: a shell left without echo is unusable.
#pragma once

#include <termios.h>

// Remembers the settings to put back on `fd`, puts the program's settings on the
// terminal when the program is in its foreground process group, and from now on restores them
// before SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE ends the program, before a
// crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE) does, and
// while Ctrl-Z (SIGTSTP) has it stopped; `programs` are the settings the
// program runs with, put back when it goes on (SIGCONT).
void KeepTerminalSettings(int fd, const termios& settings, const termios& programs);
// From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE end the program
// through the stop handler (what it has to say of its image) and the terminal's
// settings, when there are any to put back, before the death the signal asked for.
void CatchEndingSignals();
// Whether the program is in the foreground process group of the kept terminal.
bool InForeground();
// The program's settings on the terminal, when it is in the foreground.
void ApplyProgramSettings();
// How many times the program has gone on after a stop (Ctrl-Z and fg, SIGSTOP
// and SIGCONT): a prompt shown before it is shown again.
int Continuations();
// Puts the remembered settings back, if the program's are on; fit for a signal handler.
void RestoreTerminal();
// Puts them back and forgets them.
void ReleaseTerminal();

// A log the run was asked to keep (standard output, the trace) could not take
// all of it; the caller has said so on standard error. The run goes on, and an
// exit status of 0 becomes LostLogStatus.
void NoteLostLog();
constexpr int LostLogStatus = 4;
