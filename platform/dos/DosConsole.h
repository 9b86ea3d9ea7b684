// The console of the DOS programs, over what DOS and the BIOS offer.
//
// Text goes through DOS (standard output, handle 1), so that a user can
// redirect it to a file or a printer. When standard output is the screen, the
// BIOS video services clear it and place the cursor. When it is redirected, no
// control bytes are written at all: a move to a column is made by writing again
// what already stands in the columns on the way (spaces where nothing does),
// from the start of the row when the column lies to the left, so that nothing
// is wiped out. A log of a run then reads the same, byte for byte, as the log
// the Linux build writes into a file or a pipe.
#pragma once

#include <stdint.h>

#include "platform/Services.h"

// Where the console's bytes and moves go: DOS and the BIOS in the programs, a
// recorder in the tests.
class ConsoleDevice {
 public:
  virtual void Write(const uint8_t* bytes, uint16_t count) = 0;
  virtual bool IsScreen() = 0;  // asked once, when the console is made
  virtual void ClearScreen() = 0;
  virtual void MoveToColumn(uint8_t column) = 0;  // on the cursor's row, from 1

 protected:
  ~ConsoleDevice() = default;
};

class DosConsole final : public Console {
 public:
  explicit DosConsole(ConsoleDevice& device);

  void ClearScreen() override;
  void WriteText(const ShortText& text) override;
  void WriteChar(uint8_t character) override;
  void WriteInt(int32_t value, uint8_t width) override;
  void LineEnd() override;
  void CarriageReturn() override;
  void GoToColumn(uint8_t column) override;

  // Starts a row of its own: a line end, unless nothing stands on the current row.
  void StartFreshRow();

 private:
  // Columns remembered for the moves of a redirected console (the programs'
  // rows fit the 80 of the screen); a row of a log that runs on past them is
  // re-written with spaces there.
  static constexpr int RowColumns = 128;
  // What one column shows: a character and the UTF-8 continuation bytes after it
  // (a disk label may hold any bytes; the Linux build keeps such a sequence in
  // the column of its first byte).
  static constexpr int CellBytes = 4;
  struct Cell {
    uint8_t length;
    uint8_t bytes[CellBytes];
  };

  void Show(const uint8_t* bytes, uint16_t count);  // text: the cursor moves with it
  void ClearRow();

  ConsoleDevice& device_;
  bool screen_;
  int column_ = 1;
  bool rowUsed_ = false;
  int rowLength_ = 0;  // columns of row_ in use
  Cell row_[RowColumns];
};
