#include "platform/dos/DosConsole.h"

namespace {

// In a log, a disk's byte that a viewer or printer would take as a command.
uint8_t LogCell(uint8_t byte) { return byte < 0x20 ? '.' : byte; }

}  // namespace

DosConsole::DosConsole(ConsoleDevice& device)
    : device_(device),
      screen_(device.IsScreen()),
      rows_(SendRow, this, ConsoleRows::RowEnd::CarriageReturnLineFeed) {}

void DosConsole::ClearScreen() {
  if (screen_) {
    device_.ClearScreen();
    column_ = 1;
    rowUsed_ = false;
  } else {
    // A log has no screen to clear; what follows starts on a row of its own.
    rows_.Finish();
  }
}

void DosConsole::WriteText(const ShortText& text) {
  if (screen_) {
    ScreenText(text.Bytes(), text.Length());
    return;
  }
  uint8_t cells[ShortText::Capacity];
  for (int i = 0; i < text.Length(); ++i) cells[i] = LogCell(text.At(i + 1));
  Text(cells, text.Length());
}

void DosConsole::WriteChar(uint8_t character) {
  if (screen_) {
    ScreenText(&character, 1);
    return;
  }
  const uint8_t cell = LogCell(character);
  Text(&cell, 1);
}

void DosConsole::WriteInt(int32_t value, uint8_t width) {
  uint8_t digits[11];
  int count = 0;
  // As an unsigned magnitude, so that the most negative value has digits too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int length = count + (value < 0 ? 1 : 0);
  uint8_t field[256];
  int at = 0;
  while (at < width - length) field[at++] = ' ';
  if (value < 0) field[at++] = '-';
  while (count > 0) field[at++] = digits[--count];
  Text(field, static_cast<uint16_t>(at));
}

void DosConsole::LineEnd() {
  static const uint8_t crlf[] = {'\r', '\n'};
  Text(crlf, sizeof crlf);
}

void DosConsole::CarriageReturn() {
  static const uint8_t cr = '\r';
  Text(&cr, 1);
}

void DosConsole::GoToColumn(uint8_t column) {
  const uint8_t target = column < 1 ? 1 : column;
  if (!screen_) {
    rows_.GoToColumn(target);
    return;
  }
  device_.MoveToColumn(target);
  column_ = target;
}

void DosConsole::StartFreshRow() {
  if (screen_ ? rowUsed_ : rows_.RowUsed()) LineEnd();
}

void DosConsole::Finish() {
  if (!screen_) rows_.Finish();
}

void DosConsole::Text(const uint8_t* bytes, uint16_t count) {
  if (!screen_) {
    rows_.Write(bytes, count);
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    if (bytes[i] == '\r') {
      column_ = 1;
    } else if (bytes[i] == '\n') {
      column_ = 1;
      rowUsed_ = false;
    } else {
      ++column_;
      rowUsed_ = true;
    }
  }
  if (count > 0) device_.Write(bytes, count);
}

// A text's bytes on the screen: the runs from 0x20 up through DOS, each byte
// below as its glyph.
void DosConsole::ScreenText(const uint8_t* bytes, uint16_t count) {
  uint16_t run = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (bytes[i] >= 0x20) continue;
    Text(bytes + run, static_cast<uint16_t>(i - run));
    device_.WriteGlyph(bytes[i]);
    ++column_;
    rowUsed_ = true;
    run = static_cast<uint16_t>(i + 1);
  }
  Text(bytes + run, static_cast<uint16_t>(count - run));
}

void DosConsole::SendRow(void* console, const uint8_t* bytes, uint16_t count) {
  static_cast<DosConsole*>(console)->device_.Write(bytes, count);
}
