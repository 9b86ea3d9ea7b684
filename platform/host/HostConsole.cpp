#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "platform/host/HostServices.h"

namespace {

constexpr int TabWidth = 8;

// The bytes after the first of a UTF-8 character take no column of their own.
bool ContinuesCharacter(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// Text written by the programs carries bytes read from the disk (the label),
// and a terminal takes some bytes as commands: ESC ] sets the window title,
// ESC [ 2 J clears the screen, and more. So only what shows as a character
// reaches the descriptor; every other byte shows as a dot, as in the dump view.
// A character beyond ASCII passes only as whole UTF-8 within one write, and
// not when it is a C1 control (which some terminals obey) or one that reorders
// the text around it (U+200E, U+200F, U+202A..U+202E, U+2066..U+2069).
bool Reorders(uint32_t code) {
  return code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

// The length of the printable UTF-8 character at `bytes`, or 0.
size_t PrintableCharacter(const uint8_t* bytes, size_t count) {
  const uint8_t lead = bytes[0];
  if (lead >= 0x20 && lead < 0x7F) return 1;
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (count < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!ContinuesCharacter(bytes[i])) return 0;
    code = (code << 6) | (bytes[i] & 0x3Fu);
  }
  static const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < shortest[length] || code > 0x10FFFF) return 0;  // overlong or beyond Unicode
  if (code >= 0xD800 && code <= 0xDFFF) return 0;            // a surrogate
  if (code < 0xA0 || Reorders(code)) return 0;
  return length;
}

std::string Printable(const uint8_t* bytes, size_t count) {
  std::string shown;
  for (size_t i = 0; i < count;) {
    const size_t length = PrintableCharacter(bytes + i, count - i);
    if (length == 0) {
      shown += '.';
      ++i;
    } else {
      shown.append(reinterpret_cast<const char*>(bytes + i), length);
      i += length;
    }
  }
  return shown;
}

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

void HostConsole::WriteText(const ShortText& text) {
  const std::string shown = Printable(text.Bytes(), text.Length());
  Show(reinterpret_cast<const uint8_t*>(shown.data()), shown.size());
}

void HostConsole::WriteChar(uint8_t character) {
  const std::string shown = Printable(&character, 1);
  Show(reinterpret_cast<const uint8_t*>(shown.data()), shown.size());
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
