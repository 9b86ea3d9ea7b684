// The console of the DOS programs, over what DOS and the BIOS offer.
//
// Text goes through DOS (standard output, handle 1), so that a user can
// redirect it to a file or a printer. When standard output is the screen, the
// BIOS video services clear it and place the cursor, and every byte of a text
// shows as the screen's glyph for it: DOS shows the bytes from 0x20 up so, and
// the BIOS writes each byte below 0x20 (which DOS, or ANSI.SYS for an ESC,
// would take as a command) into its cell. When it is redirected, the file gets the rows as
// the screen finally stood (ConsoleRows), each ending in CR LF as DOS text does,
// with no control byte in them: a byte of the disk below 0x20 (in the label)
// shows as a dot, as the dump view shows it; the bytes from 0x7F up stay as
// they are, the code page's own characters.
#pragma once

#include <stdint.h>

#include "base/Services.h"
#include "platform/ConsoleRows.h"

// Where the console's bytes and moves go: DOS and the BIOS in the programs, a
// recorder in the tests.
class ConsoleDevice {
 public:
  virtual void Write(const uint8_t* bytes, uint16_t count) = 0;
  // A screen's: the glyph of a byte below 0x20 at the cursor, which then moves
  // on as after any character.
  virtual void WriteGlyph(uint8_t byte) = 0;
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
  // A log gets the row that stands (at the end of the program).
  void Finish();

 private:
  void Text(const uint8_t* bytes, uint16_t count);
  void ScreenText(const uint8_t* bytes, uint16_t count);
  static void SendRow(void* console, const uint8_t* bytes, uint16_t count);

  ConsoleDevice& device_;
  bool screen_;
  ConsoleRows rows_;  // a log's
  int column_ = 1;    // the screen's
  bool rowUsed_ = false;
};
