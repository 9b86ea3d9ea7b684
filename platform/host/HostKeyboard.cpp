#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/HostServices.h"
#include "platform/host/Terminal.h"

namespace {

constexpr uint8_t Escape = 27;
constexpr uint8_t ExtendedKey = 0;  // the DOS prefix of cursor and function keys
// A terminal sends the bytes of one key together; a person pressing ESC and then
// another key leaves a far longer gap.
constexpr int EscapeGapMilliseconds = 50;

}  // namespace

HostKeyboard::HostKeyboard(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {
  // A run stopped by a signal still says what its image holds, terminal or not.
  CatchEndingSignals();
  if (!terminal_) return;
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) return;
  termios singleKeys = settings;
  // Each key as it is pressed, unseen; ISIG stays, so Ctrl-C still interrupts.
  singleKeys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // Ctrl-S is a key like any other: with flow control left on, it would stop
  // the run inside its next write to the terminal until Ctrl-Q.
  singleKeys.c_iflag &= ~static_cast<tcflag_t>(IXON);
  singleKeys.c_cc[VMIN] = 1;
  singleKeys.c_cc[VTIME] = 0;
  KeepTerminalSettings(fd_, settings, singleKeys);
}

HostKeyboard::~HostKeyboard() {
  if (terminal_) ReleaseTerminal();
}

bool HostKeyboard::KeyWaiting() {
  // A pipe or a file holds bytes meant for a question (the dump's prompt), or
  // no one's keys at all (echo, yes, a here-document): taken as keys while the
  // cylinders are read, they would cut the disk short unseen.
  if (!terminal_) return false;
  if (waitingByte_ >= 0) return true;
  // In the background the terminal's keys are the shell's (and a read of them
  // would stop the program with SIGTTIN).
  if (!InForeground()) return false;
  uint8_t byte = 0;
  if (!ByteWithin(0, byte)) return false;
  waitingByte_ = byte;
  return true;
}

uint8_t HostKeyboard::ReadKey() {
  uint8_t byte = 0;
  if (waitingByte_ >= 0) {
    byte = static_cast<uint8_t>(waitingByte_);
    waitingByte_ = -1;
  } else if (!ByteWithin(-1, byte)) {
    return Escape;
  }
  if (terminal_ && byte == Escape) return KeyAfterEscape();
  return byte;
}

bool HostKeyboard::ByteWithin(int milliseconds, uint8_t& byte) {
  while (!endOfInput_) {
    pollfd ready{fd_, POLLIN, 0};
    const int continued = Continuations();
    const int events = poll(&ready, 1, milliseconds);
    if (events < 0 && errno == EINTR) {
      // Back from Ctrl-Z and fg while a question waits for its key: the shell
      // has written over the screen, so the question is shown again.
      if (terminal_ && milliseconds < 0 && Continuations() != continued) RepeatConsoleRows();
      continue;
    }
    if (events == 0) return false;
    const ssize_t count = events < 0 ? -1 : read(fd_, &byte, 1);
    if (count == 1) return true;
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    endOfInput_ = true;  // the end of a pipe or file, or a terminal hung up
  }
  return false;
}

// A byte that follows an ESC at once is part of the same key: an escape
// sequence, or a key pressed with Alt (ESC x).
uint8_t HostKeyboard::KeyAfterEscape() {
  uint8_t byte = 0;
  if (!ByteWithin(EscapeGapMilliseconds, byte)) return Escape;
  if (byte == Escape && !ByteWithin(EscapeGapMilliseconds, byte)) return ExtendedKey;
  if (byte == '[') {
    DiscardControlSequence();
  } else if (byte == 'O') {
    ByteWithin(EscapeGapMilliseconds, byte);
  }
  return ExtendedKey;
}

// ESC [ is followed by parameter and intermediate bytes (0x20..0x3F) and ends in
// one final byte. The Linux console's F1..F5 send ESC [ [ and a letter.
void HostKeyboard::DiscardControlSequence() {
  uint8_t byte = 0;
  if (!ByteWithin(EscapeGapMilliseconds, byte)) return;
  if (byte == '[') {
    ByteWithin(EscapeGapMilliseconds, byte);
    return;
  }
  while (byte >= 0x20 && byte <= 0x3F) {
    if (!ByteWithin(EscapeGapMilliseconds, byte)) return;
  }
}
