// Which bytes of a text a console shows as they are. Text that the programs
// write carries bytes read from the disk (the label, the dump view), and a
// terminal or a log viewer takes some bytes as commands: ESC ] sets a window
// title, ESC [ 2 J clears the screen, a C1 control does the same on some
// terminals, U+202E turns the rest of the row around. A console that writes to
// a terminal or a log shows each such byte as a dot, as the dump view shows
// control codes. Plain code: both the Linux and the DOS console use it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace printable {

// The bytes after the first of a UTF-8 character.
constexpr bool ContinuesCharacter(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// Characters that reorder the text around them: the marks and embeddings,
// overrides and isolates of the bidirectional algorithm.
constexpr bool Reorders(uint32_t code) {
  return code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

// The length of the character that begins at `bytes` when it is shown as
// itself: 1 for printable ASCII, 2 to 4 for a whole UTF-8 character that is
// neither a control nor one that reorders the row. 0 when the byte at `bytes`
// is to be shown as a dot.
constexpr size_t CharacterLength(const uint8_t* bytes, size_t count) {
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
  constexpr uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < shortest[length] || code > 0x10FFFF) return 0;  // overlong, or beyond Unicode
  if (code >= 0xD800 && code <= 0xDFFF) return 0;            // a surrogate
  if (code < 0xA0 || Reorders(code)) return 0;               // C1 controls
  return length;
}

// Copies the text into `shown` (room for `count` bytes), each byte that is not
// part of a character shown as itself replaced by a dot.
constexpr void ShowAsText(const uint8_t* bytes, size_t count, uint8_t* shown) {
  for (size_t i = 0; i < count;) {
    const size_t length = CharacterLength(bytes + i, count - i);
    if (length == 0) {
      shown[i++] = '.';
    } else {
      for (size_t k = 0; k < length; ++k, ++i) shown[i] = bytes[i];
    }
  }
}

}  // namespace printable
