#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/host/CodePage437.h"
#include "platform/host/EmulatedSetup.h"
#include "platform/host/HostServices.h"
#include "platform/host/Terminal.h"

namespace {

// The consoles whose logs a signal or the end of the program must finish.
constexpr int MostConsoles = 4;
HostConsole* consoles[MostConsoles] = {};

// Bytes that would drive a terminal (or that a log should not hold) show as a
// dot; the programs' own line ends and carriage returns go through the console's
// LineEnd and CarriageReturn, never as text.
uint8_t Cell(uint8_t byte) { return byte < 0x20 ? '.' : byte; }

}  // namespace

HostConsole::HostConsole(int fd) : HostConsole(fd, isatty(fd) == 1, host::LocaleIsUtf8()) {}

HostConsole::HostConsole(int fd, bool terminal, bool utf8)
    : fd_(fd), terminal_(terminal), utf8_(utf8), rows_(SendRow, this) {
  for (HostConsole*& slot : consoles) {
    if (slot == nullptr) {
      slot = this;
      break;
    }
  }
}

HostConsole::~HostConsole() {
  Finish();
  for (HostConsole*& slot : consoles) {
    if (slot == this) slot = nullptr;
  }
}

void FinishConsoles() {
  for (HostConsole* console : consoles) {
    if (console != nullptr) console->Finish();
  }
}

void RepeatConsoleRows() {
  for (HostConsole* console : consoles) {
    if (console != nullptr) console->RepeatRow();
  }
}

int HostConsole::Column() const { return terminal_ ? column_ : rows_.Column(); }

void HostConsole::ClearScreen() {
  if (terminal_) {
    static const char clear[] = "\x1b[2J\x1b[H";
    Send(reinterpret_cast<const uint8_t*>(clear), sizeof clear - 1);
    column_ = 1;
    rowWidth_ = 0;
    rowUsed_ = false;
  } else {
    // A log has no screen to clear; what follows starts on a row of its own.
    rows_.Finish();
  }
}

void HostConsole::WriteText(const ShortText& text) {
  uint8_t cells[ShortText::Capacity];
  for (int i = 0; i < text.Length(); ++i) cells[i] = Cell(text.At(i + 1));
  Text(cells, text.Length());
}

void HostConsole::WriteChar(uint8_t character) {
  const uint8_t cell = Cell(character);
  Text(&cell, 1);
}

void HostConsole::WriteInt(int32_t value, uint8_t width) {
  const std::string digits = std::to_string(value);
  std::string field;
  if (digits.size() < width) field.assign(width - digits.size(), ' ');
  field += digits;
  Text(reinterpret_cast<const uint8_t*>(field.data()), field.size());
}

void HostConsole::LineEnd() {
  static const uint8_t crlf[] = {'\r', '\n'};
  Text(crlf, sizeof crlf);
}

void HostConsole::CarriageReturn() {
  static const uint8_t cr = '\r';
  Text(&cr, 1);
}

void HostConsole::GoToColumn(uint8_t column) {
  const int target = column < 1 ? 1 : column;
  if (!terminal_) {
    rows_.GoToColumn(static_cast<uint8_t>(target));
    return;
  }
  const std::string move = "\x1b[" + std::to_string(target) + "G";
  Send(reinterpret_cast<const uint8_t*>(move.data()), move.size());
  column_ = target;
}

void HostConsole::StartFreshRow() {
  if (terminal_ ? rowUsed_ : rows_.RowUsed()) LineEnd();
}

void HostConsole::Finish() {
  if (!terminal_) rows_.Finish();
}

bool HostConsole::LeaveRowToErrorLine(bool errorsOnTerminal) {
  if (!terminal_ || !rowUsed_ || !errorsOnTerminal) return false;
  column_ = 1;
  rowUsed_ = false;
  rowWidth_ = 0;
  return true;
}

void HostConsole::RepeatRow() {
  if (!terminal_ || rowWidth_ == 0) return;
  const int column = column_;
  static const uint8_t cr = '\r';
  Send(&cr, 1);
  SendShown(rowCells_, static_cast<size_t>(rowWidth_));
  GoToColumn(static_cast<uint8_t>(column));
}

void HostConsole::Text(const uint8_t* bytes, size_t count) {
  if (!terminal_) {
    rows_.Write(bytes, static_cast<uint16_t>(count));
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\r') {
      column_ = 1;
    } else if (bytes[i] == '\n') {
      column_ = 1;
      rowUsed_ = false;
      rowWidth_ = 0;
    } else {
      if (column_ <= static_cast<int>(sizeof rowCells_)) {
        rowCells_[column_ - 1] = bytes[i];
        if (column_ > rowWidth_) rowWidth_ = column_;
      }
      ++column_;
      rowUsed_ = true;
    }
  }
  SendShown(bytes, count);
}

void HostConsole::SendRow(void* console, const uint8_t* bytes, uint16_t count) {
  static_cast<HostConsole*>(console)->SendShown(bytes, count);
}

void HostConsole::SendShown(const uint8_t* bytes, size_t count) {
  uint8_t shown[3 * 512];
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) {
    if (length + 3 > sizeof shown) {
      Send(shown, length);
      length = 0;
    }
    length += static_cast<size_t>(host::ShownBytes(bytes[i], utf8_, shown + length));
  }
  Send(shown, length);
}

// Straight to the descriptor, no buffer between: the progress line must show
// while the drive works on the next sector.
void HostConsole::Send(const uint8_t* bytes, size_t count) {
  while (count > 0 && !lost_) {
    const ssize_t written = write(fd_, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      pollfd ready{fd_, POLLOUT, 0};
      poll(&ready, 1, -1);
    } else {
      Lost(written < 0 ? errno : ENOSPC);
      return;
    }
  }
}

// A full disk under a log, a terminal hung up: the run goes on without the
// console, since the image matters more than its log, but it is said once on
// standard error, and the exit status tells of it. Nothing more is written,
// so that the log ends where it was cut and has no gap in its middle. Also
// reached from a signal handler: plain writes from the stack.
void HostConsole::Lost(int error) {
  lost_ = true;
  const char* const what = fd_ == STDOUT_FILENO ? "standard output" : "the console";
  const char* const pieces[] = {host::ProgramName().c_str(),
                                ": cannot write ",
                                what,
                                ": ",
                                strerror(error),
                                "; the rest of what the screen shows is not in it, and the run "
                                "goes on\n"};
  for (const char* piece : pieces) {
    if (write(STDERR_FILENO, piece, strlen(piece)) < 0) break;
  }
  NoteLostLog();
}
