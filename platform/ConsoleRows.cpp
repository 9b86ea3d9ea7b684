/*
 * Bytes overwrite a fixed row buffer at a cursor counted from 1, and the sink gets the row only
 * when a line feed or Finish ends it.
 */
#include "platform/ConsoleRows.h"

void ConsoleRows::Write(const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (byte == '\r') {
      column_ = 1;
    } else if (byte == '\n') {
      FinishRow();
    } else {
      if (column_ <= Columns) {
        // Columns that a move to a column passed over are blank.
        while (used_ < column_ - 1) cells_[used_++] = ' ';
        cells_[column_ - 1] = byte;
        if (used_ < column_) used_ = column_;
      }
      // Stops at 513, so bytes past column 512 are dropped until the cursor moves back.
      if (column_ <= Columns) ++column_;
    }
  }
}

void ConsoleRows::GoToColumn(uint8_t column) { column_ = column < 1 ? 1 : column; }

void ConsoleRows::Finish() {
  if (RowUsed()) FinishRow();
}

void ConsoleRows::FinishRow() {
  uint16_t length = used_;
  while (length > 0 && cells_[length - 1] == ' ') --length;
  // Even a full row of 512 fits its end, as cells_ has two bytes more.
  if (end_ == RowEnd::CarriageReturnLineFeed) cells_[length++] = '\r';
  cells_[length++] = '\n';
  sink_(context_, cells_, length);
  used_ = 0;
  column_ = 1;
}
