#include "platform/dos/DosConsole.h"

namespace {

constexpr int TabWidth = 8;

bool ContinuesCharacter(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

DosConsole::DosConsole(ConsoleDevice& device) : device_(device), screen_(device.IsScreen()) {
  ClearRow();
}

void DosConsole::ClearScreen() {
  if (screen_) {
    device_.ClearScreen();
    column_ = 1;
    rowUsed_ = false;
  } else {
    // A log has no screen to clear; what follows starts on a row of its own.
    StartFreshRow();
  }
}

void DosConsole::WriteText(const ShortText& text) { Show(text.Bytes(), text.Length()); }

void DosConsole::WriteChar(uint8_t character) { Show(&character, 1); }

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
  Show(field, static_cast<uint16_t>(at));
}

void DosConsole::LineEnd() {
  static const uint8_t crlf[] = {'\r', '\n'};
  Show(crlf, sizeof crlf);
}

void DosConsole::CarriageReturn() {
  static const uint8_t cr = '\r';
  Show(&cr, 1);
}

void DosConsole::GoToColumn(uint8_t column) {
  const int target = column < 1 ? 1 : column;
  if (screen_) {
    device_.MoveToColumn(static_cast<uint8_t>(target));
    column_ = target;
    return;
  }
  // Written in pieces: the way to a column can be longer than one buffer.
  uint8_t way[64];
  uint16_t used = 0;
  int from = column_;
  if (target < column_) {
    way[used++] = '\r';
    from = 1;
  }
  for (int c = from; c < target; ++c) {
    if (used + CellBytes > static_cast<int>(sizeof way)) {
      Show(way, used);
      used = 0;
    }
    const Cell* cell = c <= rowLength_ ? &row_[c - 1] : nullptr;
    if (cell != nullptr && cell->length > 0) {
      for (int i = 0; i < cell->length; ++i) way[used++] = cell->bytes[i];
    } else {
      way[used++] = ' ';
    }
  }
  Show(way, used);
}

void DosConsole::StartFreshRow() {
  if (rowUsed_) LineEnd();
}

void DosConsole::ClearRow() {
  for (Cell& cell : row_) cell.length = 0;
  rowLength_ = 0;
}

void DosConsole::Show(const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (byte == '\r') {
      column_ = 1;
    } else if (byte == '\n') {
      column_ = 1;
      rowUsed_ = false;
      ClearRow();
    } else if (byte == '\b') {
      if (column_ > 1) --column_;
    } else if (byte == '\t') {
      column_ = ((column_ - 1) / TabWidth + 1) * TabWidth + 1;
      rowUsed_ = true;
    } else if (ContinuesCharacter(byte)) {
      if (column_ > 1 && column_ - 1 <= rowLength_) {
        Cell& cell = row_[column_ - 2];
        if (cell.length < CellBytes) cell.bytes[cell.length++] = byte;
      }
    } else if (byte >= 0x20 && byte != 0x7F) {
      if (column_ <= RowColumns) {
        Cell& cell = row_[column_ - 1];
        cell.length = 1;
        cell.bytes[0] = byte;
        if (rowLength_ < column_) rowLength_ = column_;
      }
      ++column_;
      rowUsed_ = true;
    }
  }
  if (count > 0) device_.Write(bytes, count);
}
