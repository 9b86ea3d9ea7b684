#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "platform/PrintableText.h"
#include "platform/host/HostServices.h"

namespace {

constexpr int TabWidth = 8;

// The bytes after the first of a UTF-8 character take no column of their own.
bool ContinuesCharacter(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

HostConsole::HostConsole(int fd) : HostConsole(fd, isatty(fd) == 1) {}

HostConsole::HostConsole(int fd, bool terminal) : fd_(fd), terminal_(terminal) {}

void HostConsole::ClearScreen() {
  if (terminal_) {
    Control("\x1b[2J\x1b[H");
    column_ = 1;
    rowUsed_ = false;
  } else {
    // A log has no screen to clear; what follows starts on a row of its own.
    StartFreshRow();
  }
}

// Only what shows as a character reaches the terminal or the log; a byte from
// the disk that a terminal would take as a command shows as a dot.
void HostConsole::WriteText(const ShortText& text) {
  uint8_t shown[ShortText::Capacity];
  printable::ShowAsText(text.Bytes(), text.Length(), shown);
  Show(shown, text.Length());
}

void HostConsole::WriteChar(uint8_t character) {
  uint8_t shown = 0;
  printable::ShowAsText(&character, 1, &shown);
  Show(&shown, 1);
}

void HostConsole::WriteInt(int32_t value, uint8_t width) {
  const std::string digits = std::to_string(value);
  std::string field;
  if (digits.size() < width) field.assign(width - digits.size(), ' ');
  field += digits;
  Show(reinterpret_cast<const uint8_t*>(field.data()), field.size());
}

void HostConsole::LineEnd() {
  static const uint8_t crlf[] = {'\r', '\n'};
  Show(crlf, sizeof crlf);
}

void HostConsole::CarriageReturn() {
  static const uint8_t cr = '\r';
  Show(&cr, 1);
}

void HostConsole::GoToColumn(uint8_t column) {
  const int target = column < 1 ? 1 : column;
  if (terminal_) {
    Control("\x1b[" + std::to_string(target) + "G");
    column_ = target;
    return;
  }
  // Without cursor controls the only way to a column is to write what already
  // stands in the columns on the way (spaces where nothing does), from the start
  // of the row when the column lies to the left, so that nothing is wiped out.
  std::string way;
  int from = column_;
  if (target < column_) {
    way += '\r';
    from = 1;
  }
  for (int c = from; c < target; ++c) {
    const size_t at = static_cast<size_t>(c - 1);
    way += at < row_.size() && !row_[at].empty() ? row_[at] : std::string(" ");
  }
  Show(reinterpret_cast<const uint8_t*>(way.data()), way.size());
}

void HostConsole::StartFreshRow() {
  if (rowUsed_) LineEnd();
}

void HostConsole::Show(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (byte == '\r') {
      column_ = 1;
    } else if (byte == '\n') {
      column_ = 1;
      rowUsed_ = false;
      row_.clear();
    } else if (byte == '\b') {
      if (column_ > 1) --column_;
    } else if (byte == '\t') {
      column_ = ((column_ - 1) / TabWidth + 1) * TabWidth + 1;
      rowUsed_ = true;
    } else if (ContinuesCharacter(byte)) {
      if (column_ > 1 && static_cast<size_t>(column_ - 2) < row_.size()) {
        row_[static_cast<size_t>(column_ - 2)] += static_cast<char>(byte);
      }
    } else if (byte >= 0x20 && byte != 0x7F) {
      const size_t at = static_cast<size_t>(column_ - 1);
      if (row_.size() <= at) row_.resize(at + 1);
      row_[at].assign(1, static_cast<char>(byte));
      ++column_;
      rowUsed_ = true;
    }
  }
  Send(bytes, count);
}

void HostConsole::Control(const std::string& sequence) {
  Send(reinterpret_cast<const uint8_t*>(sequence.data()), sequence.size());
}

// Straight to the descriptor, no buffer between: the progress line must show
// while the drive works on the next sector.
void HostConsole::Send(const uint8_t* bytes, size_t count) {
  while (count > 0) {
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
      return;  // the console is gone; the run goes on without it
    }
  }
}
