// The rows of a console whose output goes to a log (a file or a pipe) rather
// than to a screen. The row the cursor is on is kept as it stands, with
// whatever a carriage return or a move to a column writes over, and reaches the
// log once, when the cursor leaves it: by a line end, or when the program ends.
// The log then reads as the screen finally stood, one line a row, with no
// carriage return and no control sequence in it. Plain code with a fixed
// buffer, so that every machine's console can keep its log the same way.
#pragma once

#include <stdint.h>

class ConsoleRows {
 public:
  // Receives each finished row, its trailing spaces cut, with its end.
  using Sink = void (*)(void* context, const uint8_t* bytes, uint16_t count);

  // How a finished row ends in the log: a line feed (Linux), or a carriage
  // return and a line feed (a DOS text file).
  enum class RowEnd : uint8_t { LineFeed, CarriageReturnLineFeed };

  ConsoleRows(Sink sink, void* context, RowEnd end = RowEnd::LineFeed)
      : sink_(sink), context_(context), end_(end) {}

  // Characters at the cursor, one column each; a carriage return goes back to
  // column 1 of the row, a line feed finishes it. Nothing else is special.
  void Write(const uint8_t* bytes, uint16_t count);
  void GoToColumn(uint8_t column);  // from 1, on the same row
  // Finishes the row the cursor is on when anything stands on it.
  void Finish();

  uint16_t Column() const { return column_; }
  bool RowUsed() const { return used_ > 0; }

 private:
  static constexpr uint16_t Columns = 512;  // what does not fit is dropped
  void FinishRow();

  Sink sink_;
  void* context_;
  RowEnd end_;
  uint8_t cells_[Columns + 2] = {};  // and room for the row's end
  uint16_t used_ = 0;                // columns written so far on this row
  uint16_t column_ = 1;
};
