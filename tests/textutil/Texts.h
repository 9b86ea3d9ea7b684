// Short texts in test tables: made from any bytes, NULs included, and shown
// readably when an expectation fails.
#pragma once

#include <ostream>
#include <string>

#include "base/ShortText.h"

inline ShortText Text(const std::string& bytes) {
  return ShortText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline void PrintTo(const ShortText& text, std::ostream* out) {
  *out << '"';
  for (int i = 1; i <= text.Length(); ++i) {
    const uint8_t c = text.At(i);
    if (c >= 0x20 && c < 0x7F) {
      *out << static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      *out << "\\x" << hex[c >> 4] << hex[c & 15];
    }
  }
  *out << "\" (" << static_cast<int>(text.Length()) << " characters)";
}
