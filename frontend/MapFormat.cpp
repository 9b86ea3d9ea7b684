#include "frontend/MapFormat.h"

#include "textutil/TextUtil.h"

ShortText ShownInMap(const uint8_t* bytes, uint8_t count) {
  ShortText shown;
  for (uint8_t i = 0; i < count; ++i) shown.Append(ShownByte(bytes[i]));
  return shown;
}

namespace map_format {

bool CommentOf(const ShortText& line, const char* phrase) {
  return StartsWith(line, Comment) && HoldsAt(line, Length(Comment) + 1, phrase);
}

}  // namespace map_format
