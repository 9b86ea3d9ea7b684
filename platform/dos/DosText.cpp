#include "platform/dos/DosText.h"

namespace {

bool Separates(uint8_t character) { return character <= 0x20; }

}  // namespace

uint8_t ParameterCount(const uint8_t* tail, uint8_t length) {
  uint8_t count = 0;
  for (int i = 0; i < length; ++i) {
    if (!Separates(tail[i]) && (i == 0 || Separates(tail[i - 1]))) ++count;
  }
  return count;
}

ShortText Parameter(const uint8_t* tail, uint8_t length, uint8_t index) {
  uint8_t count = 0;
  for (int i = 0; i < length; ++i) {
    if (Separates(tail[i]) || (i > 0 && !Separates(tail[i - 1]))) continue;
    if (++count != index) continue;
    int end = i;
    while (end < length && !Separates(tail[end])) ++end;
    return ShortText(tail + i, static_cast<size_t>(end - i));
  }
  return ShortText();
}
