// The characters a PC's screen shows for the bytes 0x7F to 0xFF (code page 437),
// as Unicode, so that a disk's bytes look on a Linux terminal as they do on the
// PC the programs were made for.
#pragma once

#include <stdint.h>

#include <string>

namespace host {

// The character code page 437 gives a byte of 0x7F or above.
uint32_t CodePage437(uint8_t byte);

// The character a PC's text screen shows for a byte written into a cell with
// no control meaning (the BIOS's int 10h function 09h): below 0x20 the signs
// of the video font (a smiling face for 0x01, a note for 0x0D, an arrow for
// 0x1B, a blank for 0x00), from 0x20 up as CodePage437.
uint32_t ScreenGlyph(uint8_t byte);

// Appends the UTF-8 form of a character.
void AppendUtf8(std::string& text, uint32_t character);

// The bytes a Linux console writes for a byte of the PC's text: below 0x7F the
// byte itself; from 0x7F up its glyph in UTF-8, or a dot where the locale's
// character set is not UTF-8. Gives how many of `shown` (room for 3) it used.
int ShownBytes(uint8_t byte, bool utf8, uint8_t shown[3]);

// Whether the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool LocaleIsUtf8();

}  // namespace host
