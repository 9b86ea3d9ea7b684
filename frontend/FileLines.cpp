#include "frontend/FileLines.h"

bool FileLines::Next(ShortText& line, bool& cut) {
  line = ShortText();
  cut = false;
  bool any = false;
  for (;;) {
    if (at_ == have_) {
      have_ = TheDos().BlockRead(file_, chunk_, sizeof chunk_);
      at_ = 0;
      if (have_ == 0) return any;
    }
    const uint8_t c = chunk_[at_++];
    any = true;
    if (c == '\n') return true;
    if (line.Length() == ShortText::Capacity) {
      cut = true;
    } else {
      line.Append(c);
    }
  }
}
