// The BIOS screen (int 10h) and keys (int 16h), and the program's standard
// output as the host's terminal shows it.
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/host/CodePage437.h"
#include "tools/dosrun/Runner.h"

namespace dosrun {

// The DOS program's standard output as the Linux build writes its own: a byte
// below 0x20 other than the line controls shows as a dot, a byte from 0x7F up
// as the PC's glyph (or a dot where the locale is not UTF-8); a DOS text file's
// CR LF is a line feed in a Linux file or pipe.
uint32_t Runner::Show(const uint8_t* bytes, size_t count) {
  std::string shown;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (carriageReturnHeld_) {
      carriageReturnHeld_ = false;
      if (byte != '\n') shown += '\r';
    }
    if (byte == '\r' && !outputIsTerminal_) {
      carriageReturnHeld_ = true;
    } else if (byte == '\r' || byte == '\n' || byte == '\b' || byte == 0x07) {
      shown += static_cast<char>(byte);
    } else if (byte < 0x20) {
      shown += '.';
    } else {
      uint8_t glyph[3];
      shown.append(reinterpret_cast<const char*>(glyph),
                   static_cast<size_t>(host::ShownBytes(byte, utf8_, glyph)));
    }
  }
  WriteAll(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(shown.data()), shown.size());
  if (count > 0) homedByClear_ = false;
  uint32_t scrolls = 0;
  const auto nextRow = [&] {
    if (cursorRow_ == options_.screenRows - 1) {
      ++scrolls;
    } else {
      ++cursorRow_;
    }
  };
  for (size_t i = 0; i < count; ++i) {
    switch (bytes[i]) {
      case '\r':
        cursorColumn_ = 0;
        break;
      case '\n':
        nextRow();
        break;
      case '\b':
        if (cursorColumn_ > 0) --cursorColumn_;
        break;
      case 0x07:
        break;
      default:
        if (++cursorColumn_ >= kScreenColumns) {
          cursorColumn_ = 0;
          nextRow();
        }
    }
  }
  return scrolls;
}

void Runner::ShowThroughDos(const uint8_t* bytes, size_t count) {
  const uint32_t scrolls = Show(bytes, count);
  Charge(cost::kTeletypeCharacter, static_cast<uint32_t>(count));
  Charge(cost::kScrollCell,
         scrolls * kScreenColumns * static_cast<uint32_t>(options_.screenRows - 1));
}

void Runner::Video() {
  switch (AH()) {
    case int10::GetVideoMode:
      Charge(cost::kVideoMode);
      SetReg(UC_X86_REG_AX, static_cast<uint16_t>(kScreenColumns << 8 | 0x03));
      SetReg(UC_X86_REG_BX, static_cast<uint16_t>(Reg(UC_X86_REG_BX) & 0x00FF));
      break;
    case int10::ScrollUp: {
      const uint16_t cx = Reg(UC_X86_REG_CX), dx = Reg(UC_X86_REG_DX);
      const uint16_t whole =
          static_cast<uint16_t>((options_.screenRows - 1) << 8 | (kScreenColumns - 1));
      if (AL() != 0 || cx != 0x0000 || dx != whole) return Unsupported(interrupts::BiosVideo);
      Charge(cost::kClearCell, kScreenColumns * static_cast<uint32_t>(options_.screenRows));
      // The whole screen cleared, as the host's terminal console clears it.
      Control("\x1b[2J\x1b[H");
      cursorRow_ = 0;
      cursorColumn_ = 0;
      homedByClear_ = true;
      break;
    }
    case int10::SetCursor: {
      Charge(cost::kSetCursor);
      const uint16_t dx = Reg(UC_X86_REG_DX);
      const int row = std::min<int>(dx >> 8, options_.screenRows - 1);
      const int column = std::min<int>(dx & 0xFF, kScreenColumns - 1);
      // A program homes the cursor after the BIOS clear, which leaves it where
      // it was; the terminal's clear above has homed it already.
      const bool home = homedByClear_ && row == 0 && column == 0;
      homedByClear_ = false;
      if (home) {
      } else if (row == cursorRow_) {
        Control("\x1b[" + std::to_string(column + 1) + "G");
      } else {
        Control("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H");
      }
      cursorRow_ = row;
      cursorColumn_ = column;
      break;
    }
    case int10::GetCursor:
      Charge(cost::kGetCursor);
      SetReg(UC_X86_REG_DX, static_cast<uint16_t>(cursorRow_ << 8 | cursorColumn_));
      SetReg(UC_X86_REG_CX, 0x0607);
      break;
    case int10::WriteCharacters: {
      // Characters into the cells from the cursor on, each as its glyph (a dot
      // outside a UTF-8 locale where it is no ASCII); the cursor stays.
      const uint16_t count = Reg(UC_X86_REG_CX);
      Charge(cost::kCharacterCall);
      Charge(cost::kCharacterCell, count);
      std::string glyphs;
      for (int i = 0; i < count && cursorColumn_ + i < kScreenColumns; ++i) {
        const uint32_t glyph = host::ScreenGlyph(AL());
        if (utf8_ || glyph < 0x7F) {
          host::AppendUtf8(glyphs, glyph);
        } else {
          glyphs += '.';
        }
      }
      WriteAll(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(glyphs.data()), glyphs.size());
      Control("\x1b[" + std::to_string(cursorColumn_ + 1) + "G");
      homedByClear_ = false;
      break;
    }
    default:
      Unsupported(interrupts::BiosVideo);
  }
}

void Runner::Keys() {
  switch (AH()) {
    case int16::ReadKey: {
      Charge(cost::kKeyRead);
      const uint8_t key = peekedKey_ >= 0 ? static_cast<uint8_t>(peekedKey_) : keyboard_.ReadKey();
      peekedKey_ = -1;
      SetReg(UC_X86_REG_AX, key);
      break;
    }
    case int16::KeyWaiting:
      Charge(cost::kKeyPoll);
      if (peekedKey_ < 0 && keyboard_.KeyWaiting()) peekedKey_ = keyboard_.ReadKey();
      if (peekedKey_ >= 0) SetReg(UC_X86_REG_AX, static_cast<uint16_t>(peekedKey_));
      SetFlag(FLAG_ZF, peekedKey_ < 0);
      break;
    default:
      Unsupported(interrupts::BiosKeyboard);
  }
}

}  // namespace dosrun
